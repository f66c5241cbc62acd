// Shortcut files through the platform's shell-link stand-in.
#include "foundation/shortcut.h"

#include "foundation/module_info.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/shell_link.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace {

// A name Windows would keep inside the folder: no separator, drive or stream colon, no character
// Windows refuses in a file name, and not "." or "..".
bool IsBareFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
  }
  return true;
}

bool CreateShortcutIn(const std::u16string& folder, bool create_folder, ShellLinkInfo& info, bool only_replace) {
  if (!IsBareFileName(info.link_path)) return false;
  if (create_folder ? !EnsureDirectory(folder) : !platform::IsFolder(folder)) return false;
  info.link_path = platform::JoinWindowsPath(folder, info.link_path);
  // An existing link is replaced by the save itself, in one step.
  if (only_replace && !platform::PathExists(info.link_path)) return true;
  return info.Save();
}

}  // namespace

bool ShellLinkInfo::Save() const {
  const auto host = platform::ToHostPath(link_path);
  if (!host) return false;
  platform::ShellLink link;
  link.target = target_path;
  link.arguments = arguments;
  link.description = description;
  link.icon_location = icon_location;
  link.icon_index = 0;
  return link.Save(*host) == platform::kErrorSuccess;
}

bool CreateDesktopShortcut(ShellLinkInfo& info, bool only_replace) {
  return CreateShortcutIn(platform::KnownFolderPath(platform::KnownFolder::kDesktop), true, info, only_replace);
}

bool CreateStartMenuShortcut(ShellLinkInfo& info, bool only_replace) {
  return CreateShortcutIn(platform::KnownFolderPath(platform::KnownFolder::kCommonPrograms), false, info, only_replace);
}
