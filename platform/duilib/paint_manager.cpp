// The UI kit's set-up values, kept for the windows.
#include "platform/duilib/paint_manager.h"

#include <mutex>

namespace DuiLib {
namespace {

struct Setup {
  std::mutex mutex;
  platform::ModuleHandle instance = nullptr;
  std::u16string resource_path;
  UILIB_RESOURCETYPE resource_type = UILIB_RESOURCETYPE::UILIB_FILE;
  const unsigned char* zip = nullptr;
  size_t zip_size = 0;
};

Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

}  // namespace

void CPaintManagerUI::SetInstance(platform::ModuleHandle instance) {
  std::lock_guard lock(TheSetup().mutex);
  TheSetup().instance = instance;
}

void CPaintManagerUI::SetResourcePath(std::u16string_view folder) {
  std::lock_guard lock(TheSetup().mutex);
  TheSetup().resource_path = folder;
}

void CPaintManagerUI::SetResourceType(UILIB_RESOURCETYPE type) {
  std::lock_guard lock(TheSetup().mutex);
  TheSetup().resource_type = type;
}

void CPaintManagerUI::SetResourceZip(const void* data, size_t size) {
  std::lock_guard lock(TheSetup().mutex);
  TheSetup().zip = static_cast<const unsigned char*>(data);
  TheSetup().zip_size = size;
}

platform::ModuleHandle CPaintManagerUI::GetInstance() {
  std::lock_guard lock(TheSetup().mutex);
  return TheSetup().instance;
}

std::u16string CPaintManagerUI::GetResourcePath() {
  std::lock_guard lock(TheSetup().mutex);
  return TheSetup().resource_path;
}

UILIB_RESOURCETYPE CPaintManagerUI::GetResourceType() {
  std::lock_guard lock(TheSetup().mutex);
  return TheSetup().resource_type;
}

std::basic_string_view<unsigned char> CPaintManagerUI::GetResourceZip() {
  std::lock_guard lock(TheSetup().mutex);
  return {TheSetup().zip, TheSetup().zip_size};
}

}  // namespace DuiLib
