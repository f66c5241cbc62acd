// The uninstall entry as the registry store holds it.
#include "src/tool/uninstall_entry.h"

#include <gtest/gtest.h>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "src/global_config.h"

namespace {

// Writes the uninstall entry and reads it back from this fixed key. WriteProductUninstallEntry
// takes no arguments: it draws on the InstallPath registry value and on g_global_config, so a test
// sets both before the call. WriteUninstallEntry gets every value directly, and its first argument
// is the last part of this key.
constexpr char16_t kKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";

std::u16string Value(const char16_t* name) { return RegReadString(RegRoot::kLocalMachine, kKey, name, u"<none>"); }

class UninstallEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    product_key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
  }
  std::u16string product_key;
};

TEST_F(UninstallEntryTest, TheProductEntryNamesItsUninstallerAndVersion) {
  // The uninstall command is quoted only when the path holds a space, as in "Program Files";
  // C:\Velmora stays bare. DisplayIcon is unquoted in both cases.
  const struct {
    std::u16string install_path;
    std::u16string uninstall_string;
  } cases[] = {
      {u"C:\\Program Files\\Halvorn\\Velmora", u"\"C:\\Program Files\\Halvorn\\Velmora\\Application\\Uninstall.exe\""},
      {u"C:\\Velmora", u"C:\\Velmora\\Application\\Uninstall.exe"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, product_key, u"InstallPath", c.install_path));
    g_global_config->install_config.velmora_main_version = "5.2.0.17";
    ASSERT_TRUE(WriteProductUninstallEntry());
    EXPECT_EQ(Value(u"DisplayIcon"), c.install_path + u"\\Application\\Uninstall.exe");
    EXPECT_EQ(Value(u"UninstallString"), c.uninstall_string);
    EXPECT_EQ(Value(u"DisplayName"), u"沃岚星匣");
    EXPECT_EQ(Value(u"DisplayVersion"), u"5.2.0.17");
    EXPECT_EQ(Value(u"Publisher"), u"Halvorn Technology Co., Ltd.");
  }
}

TEST_F(UninstallEntryTest, ASecondWriteOverwritesEveryValue) {
  ASSERT_TRUE(WriteUninstallEntry(u"Velmora", u"a.exe", u"a.ico", u"A", u"1", u"P"));
  // The explicit length of 8 counts "b.ico" (5), the NUL and ",0" (2). Without it the string would
  // already end at the NUL and the cut would go untested.
  ASSERT_TRUE(WriteUninstallEntry(u"Velmora", u"b.exe", std::u16string(u"b.ico\0,0", 8), u"B", u"2", u"Q"));
  EXPECT_EQ(Value(u"UninstallString"), u"b.exe");
  EXPECT_EQ(Value(u"DisplayIcon"), u"b.ico");  // up to the first NUL
  EXPECT_EQ(Value(u"DisplayName"), u"B");
  EXPECT_EQ(Value(u"DisplayVersion"), u"2");
  EXPECT_EQ(Value(u"Publisher"), u"Q");
}

}  // namespace
