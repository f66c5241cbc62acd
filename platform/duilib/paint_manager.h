// The UI kit's process-wide set-up: module instance, resource folder and the skin zip in memory.
// Only the set-up is here; the controls and windows come with the window layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/resources.h"

namespace DuiLib {

// How the kit finds its layouts: files in the resource folder, or a zip held in memory.
enum class UILIB_RESOURCETYPE { UILIB_FILE = 1, UILIB_ZIP = 2, UILIB_RESOURCE = 3, UILIB_ZIPRESOURCE = 4 };

class CPaintManagerUI {
 public:
  static void SetInstance(platform::ModuleHandle instance);
  static void SetResourcePath(std::u16string_view folder);
  static void SetResourceType(UILIB_RESOURCETYPE type);
  // The skin zip's bytes, which must live as long as the process (a resource does).
  static void SetResourceZip(const void* data, size_t size);

  static platform::ModuleHandle GetInstance();
  static std::u16string GetResourcePath();
  static UILIB_RESOURCETYPE GetResourceType();
  static std::basic_string_view<unsigned char> GetResourceZip();
};

}  // namespace DuiLib
