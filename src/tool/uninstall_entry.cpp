// The uninstall entry.
#include "src/tool/uninstall_entry.h"

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "platform/win_path.h"
#include "src/global_config.h"

namespace {

// Registers the product among Windows' installed programs by writing five text values under one
// key. WriteProductUninstallEntry gathers the product's own values and passes them to
// WriteUninstallEntry, which does the writing.
constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kDisplayName[] = u"沃岚星匣";
constexpr char16_t kPublisher[] = u"Halvorn Technology Co., Ltd.";

}  // namespace

bool WriteUninstallEntry(std::u16string_view name, std::u16string_view uninstall_command, std::u16string_view icon,
                         std::u16string_view display_name, std::u16string_view display_version,
                         std::u16string_view publisher) {
  const std::u16string key = kUninstallKey + std::u16string(name);
  // Cuts the icon path at its first zero character; without one, find gives npos and the whole
  // text stays.
  icon = icon.substr(0, icon.find(u'\0'));
  bool ok = RegWriteString(RegRoot::kLocalMachine, key, u"DisplayIcon", icon);
  // The write stands left of "&& ok" so that it runs even after an earlier failure; the other way
  // round, the first failure would skip the rest.
  ok = RegWriteString(RegRoot::kLocalMachine, key, u"DisplayName", display_name) && ok;
  ok = RegWriteString(RegRoot::kLocalMachine, key, u"DisplayVersion", display_version) && ok;
  ok = RegWriteString(RegRoot::kLocalMachine, key, u"Publisher", publisher) && ok;
  ok = RegWriteString(RegRoot::kLocalMachine, key, u"UninstallString", uninstall_command) && ok;
  return ok;
}

bool WriteProductUninstallEntry() {
  const std::u16string uninstaller =
      platform::JoinWindowsPath(PathManager::Instance().GetKindFolder(ProductKind::Velmora), u"Uninstall.exe");
  // The same path is passed twice: quoted if needed as the command, and bare as the icon.
  return WriteUninstallEntry(u"Velmora", CommandForProgram(uninstaller), uninstaller, kDisplayName,
                             Utf8ToWide(g_global_config->install_config.velmora_main_version), kPublisher);
}

std::u16string CommandForProgram(std::u16string_view program_path) {
  if (program_path.find(u' ') == std::u16string_view::npos) return std::u16string(program_path);
  return u"\"" + std::u16string(program_path) + u"\"";
}
