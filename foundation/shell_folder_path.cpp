// CSIDL folder lookup for the paths manager.
#include "foundation/shell_folder_path.h"

#include "platform/win32_error.h"

std::optional<std::u16string> GetFolderPathAsUser(int32_t csidl) {
  std::u16string path;
  // Without the create flag: the folder is only named, never made.
  if (platform::ShellFolderPath(csidl & ~platform::kCsidlFlagCreate, &path) != platform::kErrorSuccess)
    return std::nullopt;
  // The shell's answer fits a buffer of 1,024 units, terminator included.
  if (path.size() >= 1024) return std::nullopt;
  return path;
}
