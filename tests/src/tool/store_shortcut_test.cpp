// The launcher shortcuts of the store client and the "LastLnk" record.
#include "src/tool/store_shortcut.h"

#include <gtest/gtest.h>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"

namespace {

// Gives CreateStoreShortcut a recording function in place of the real link creation, then checks
// the link data it was handed and the LastLnk value it left for the current user. Recorder appends
// to made and replace_flags in call order, so index 0 is a test's first call. SetUp deletes the
// product's keys in both registry roots, so no stored name survives from an earlier test.
class StoreShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    DeleteRegistryTree(RegRoot::kLocalMachine, PathManager::Instance().GetRegistryKey(ProductKind::Other));
    DeleteRegistryTree(RegRoot::kCurrentUser, PathManager::Instance().GetRegistryKey(ProductKind::Other));
  }
  std::u16string LastLnk() {
    // The fallback tells a value that was never written from one that is empty.
    return RegReadString(RegRoot::kCurrentUser, PathManager::Instance().GetEnvKey() + u"\\Values", u"LastLnk",
                         u"<none>");
  }
  // Records what reaches the create operation and answers with result.
  CreateShortcutFn Recorder(bool result = true) {
    // The function holds a pointer to the fixture and is valid only while the test runs. It copies
    // info, which belongs to the caller.
    return [this, result](ShellLinkInfo& info, bool only_replace) {
      made.push_back(info);
      replace_flags.push_back(only_replace);
      return result;
    };
  }
  std::vector<ShellLinkInfo> made;
  std::vector<bool> replace_flags;
};

TEST_F(StoreShortcutTest, DesktopAndStartMenuLinksStartTheLauncher) {
  EXPECT_TRUE(CreateStoreShortcut(Recorder(), kFromDesktopShortcut));
  // The create operation's own answer is passed through as the result.
  EXPECT_FALSE(CreateStoreShortcut(Recorder(false), kFromStartMenuShortcut));
  ASSERT_EQ(made.size(), 2u);
  const std::u16string launcher =
      PathManager::Instance().GetKindFolder(ProductKind::Velmora) + u"\\VelmoraLauncher.exe";
  EXPECT_EQ(made[0].target_path, launcher);
  EXPECT_EQ(made[1].target_path, launcher);
  // The two links differ only in the --from number, 2 for the desktop and 4 for the Start menu.
  // The trailing space is part of the expected text.
  EXPECT_EQ(made[0].arguments, u"--from \"2\" --launch-proc-name \"VelmoraStore.exe\" ");
  EXPECT_EQ(made[1].arguments, u"--from \"4\" --launch-proc-name \"VelmoraStore.exe\" ");
  // The link path is a bare file name with no folder.
  EXPECT_EQ(made[0].link_path, u"沃岚星匣-畅玩手机软件游戏.lnk");
  EXPECT_EQ(made[1].link_path, u"沃岚星匣-畅玩手机软件游戏.lnk");
  EXPECT_TRUE(made[0].description.empty() && made[0].icon_location.empty());
  EXPECT_EQ(replace_flags, (std::vector<bool>{false, false}));
  EXPECT_EQ(LastLnk(), u"沃岚星匣-畅玩手机软件游戏");
}

TEST_F(StoreShortcutTest, TheDesktopLinkOfClientType4HasItsOwnName) {
  // Type 4 renames the desktop link only; the Start-menu link keeps the usual name.
  ASSERT_TRUE(SetClientType(4));
  EXPECT_EQ(GetStoreLinkName(), u"星匣：小游戏盒子");
  CreateStoreShortcut(Recorder(), kFromStartMenuShortcut);
  EXPECT_EQ(LastLnk(), u"<none>");  // the Start-menu link records nothing
  CreateStoreShortcut(Recorder(), kFromDesktopShortcut);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].link_path, u"沃岚星匣-畅玩手机软件游戏.lnk");
  EXPECT_EQ(made[1].link_path, u"星匣：小游戏盒子.lnk");
  EXPECT_EQ(LastLnk(), u"星匣：小游戏盒子");

  // The name follows the stored type on the next call, so nothing is cached.
  ASSERT_TRUE(SetClientType(0));
  EXPECT_EQ(GetStoreLinkName(), u"沃岚星匣-畅玩手机软件游戏");
}

}  // namespace
