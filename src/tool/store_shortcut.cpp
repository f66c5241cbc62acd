// The store client's launcher shortcuts.
#include "src/tool/store_shortcut.h"

#include <map>
#include <string>
#include <unordered_map>

#include "foundation/command_line.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/win_path.h"

namespace {

// Describes a shortcut to the store's launcher and passes it to the caller's create function,
// which decides where it is placed. The from code goes onto the launcher's command line and also
// settles the name: the desktop code takes the name for the client type, any other code keeps this
// default.
constexpr char16_t kDefaultLinkName[] = u"沃岚星匣-畅玩手机软件游戏";

}  // namespace

bool CreateStoreShortcut(const CreateShortcutFn& create, int32_t from_code) {
  ShellLinkInfo info;
  info.arguments =
      BuildCommandLine({{"from", std::to_string(from_code)}, {"launch-proc-name", "VelmoraStore.exe"}});
  info.link_path = std::u16string(kDefaultLinkName) + u".lnk";
  info.target_path =
      platform::JoinWindowsPath(PathManager::Instance().GetKindFolder(ProductKind::Velmora), u"VelmoraLauncher.exe");
  if (from_code == kFromDesktopShortcut) {
    const std::u16string name = GetStoreLinkName();
    info.link_path = name + u".lnk";
    // Recorded before create runs, so the name stays in the registry even when create then fails.
    SaveLastLnk(name);
  }
  return create(info, false);
}

std::u16string GetStoreLinkName() {
  static const std::unordered_map<int32_t, std::u16string> kNames = {{4, u"星匣：小游戏盒子"}};
  // Any client type without an entry gets the default name.
  const auto it = kNames.find(GetClientType());
  return it != kNames.end() ? it->second : std::u16string(kDefaultLinkName);
}

void SaveLastLnk(std::u16string_view name) {
  RegWriteString(RegRoot::kCurrentUser, PathManager::Instance().GetEnvKey() + u"\\Values", u"LastLnk", name);
}
