// Shortcut files in the sandbox's desktop and Start menu.
#include "foundation/shortcut.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/shell_link.h"
#include "platform/win_path.h"

namespace {

namespace fs = std::filesystem;

// Creates shortcuts on the desktop and in the Start menu, then loads the link files to see what
// was stored. StoreLink puts a bare file name into link_path, and the create functions replace it
// with the full path inside their folder, which the tests then use to find the file. Because the
// struct is changed in place, each creation starts from a fresh StoreLink.
ShellLinkInfo StoreLink(std::u16string name) {
  return {u"C:\\Program Files\\Velmora\\Application\\VelmoraLauncher.exe", std::move(name),
          u"--from \"2\" --launch-proc-name \"VelmoraStore.exe\" ", u"", u""};
}

fs::path Host(std::u16string_view windows_path) { return *platform::ToHostPath(windows_path); }

TEST(Shortcut, DesktopLinkIsWrittenAndReplaced) {
  fs::remove_all(Host(platform::KnownFolderPath(platform::KnownFolder::kDesktop)));  // made when missing
  ShellLinkInfo info = StoreLink(u"星匣：小游戏盒子.lnk");
  ASSERT_TRUE(CreateDesktopShortcut(info, false));
  EXPECT_EQ(info.link_path, platform::KnownFolderPath(platform::KnownFolder::kDesktop) + u"\\星匣：小游戏盒子.lnk");
  auto link = platform::ShellLink::Load(Host(info.link_path));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, u"C:\\Program Files\\Velmora\\Application\\VelmoraLauncher.exe");
  EXPECT_EQ(link->arguments, u"--from \"2\" --launch-proc-name \"VelmoraStore.exe\" ");

  ShellLinkInfo again = StoreLink(u"星匣：小游戏盒子.lnk");
  again.target_path = u"C:\\new\\target.exe";
  again.description = u"desc";
  again.icon_location = u"C:\\new\\icon.ico";
  // The same file name leads to the same link, so the new target, description and icon must take
  // the place of the old content.
  ASSERT_TRUE(CreateDesktopShortcut(again, false));
  link = platform::ShellLink::Load(Host(again.link_path));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, u"C:\\new\\target.exe");
  EXPECT_EQ(link->description, u"desc");
  EXPECT_EQ(link->icon_location, u"C:\\new\\icon.ico");
}

TEST(Shortcut, OnlyReplaceMakesNothingNew) {
  ShellLinkInfo info = StoreLink(u"absent.lnk");
  // Having nothing to replace counts as success, so the return value alone does not tell whether a
  // link exists.
  EXPECT_TRUE(CreateStartMenuShortcut(info, true));
  EXPECT_FALSE(fs::exists(Host(info.link_path)));
  ShellLinkInfo made = StoreLink(u"absent.lnk");
  ASSERT_TRUE(CreateStartMenuShortcut(made, false));
  EXPECT_EQ(made.link_path, platform::KnownFolderPath(platform::KnownFolder::kCommonPrograms) + u"\\absent.lnk");
  ShellLinkInfo replaced = StoreLink(u"absent.lnk");
  EXPECT_TRUE(CreateStartMenuShortcut(replaced, true));
  EXPECT_TRUE(platform::ShellLink::Load(Host(replaced.link_path)));
}

TEST(Shortcut, NamesThatLeaveTheFolderAreRefused) {
  const fs::path desktop = Host(platform::KnownFolderPath(platform::KnownFolder::kDesktop));
  // The names try both separators, a subfolder, a drive-relative path, the two dot names and an
  // empty name.
  for (const std::u16string name : {u"..\\..\\evil.lnk", u"../evil.lnk", u"sub\\x.lnk", u"C:x.lnk", u"..", u".", u""}) {
    ShellLinkInfo info = StoreLink(name);
    EXPECT_FALSE(CreateDesktopShortcut(info, false)) << fs::path(info.link_path).string();
    // A refused name is left as it was given, not expanded to a full path.
    EXPECT_EQ(info.link_path, name);
  }
  // On the desktop, "../evil.lnk" would land one folder up and "..\..\evil.lnk" two folders up, so
  // both places are checked.
  EXPECT_FALSE(fs::exists(desktop.parent_path() / "evil.lnk"));
  EXPECT_FALSE(fs::exists(desktop.parent_path().parent_path() / "evil.lnk"));
}

}  // namespace
