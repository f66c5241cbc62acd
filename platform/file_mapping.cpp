// Shared-memory sections over named-object files.
#include "platform/file_mapping.h"

#include "platform/win32_error.h"

namespace platform {
namespace {

// Turns a section name into a shared-memory NamedObjectFile and hands it to a FileMapping, which
// owns it from then on. Create and OpenExisting both go through OpenSection and differ in the
// disposition and size they pass.
std::unique_ptr<NamedObjectFile> OpenSection(std::u16string_view name, uint64_t size,
                                             NamedObjectFile::Disposition disposition) {
  NamedObjectFile::Options options;
  options.kind = KernelObjectKind::kSharedMemory;
  const uint64_t page = PageSize();
  // With pages of 4096 bytes, 1 becomes 4096, 4096 stays and 4097 becomes 8192.
  options.size = static_cast<size_t>((size + page - 1) / page * page);
  options.disposition = disposition;
  options.global_needs_elevation = true;
  return NamedObjectFile::Open(name, options);
}

}  // namespace

std::unique_ptr<FileMapping> FileMapping::Create(std::u16string_view name, uint64_t size) {
  // Size 0 would stay 0 after the rounding, so it is refused before OpenSection.
  if (size == 0 || name.empty()) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  auto file = OpenSection(name, size, NamedObjectFile::Disposition::kCreateOrOpen);
  if (!file) return nullptr;
  return std::unique_ptr<FileMapping>(new FileMapping(std::move(file)));
}

std::unique_ptr<FileMapping> FileMapping::OpenExisting(std::u16string_view name) {
  auto file = OpenSection(name, PageSize(), NamedObjectFile::Disposition::kOpenExisting);
  if (!file) return nullptr;
  return std::unique_ptr<FileMapping>(new FileMapping(std::move(file)));
}

}  // namespace platform
