// The paths manager's keys, folders and registry settings on a fresh and a prepared machine.
#include "foundation/path_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/registry_helpers.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

// Settings such as InstallPath, ClientType and ChannelId are values of this key, while Version and
// AppStoreLaunchTime belong to the kind's own key one level below.
const std::u16string kProductKey = u"SOFTWARE\\Halvorn\\Velmora";
const std::u16string kAppKey = u"SOFTWARE\\Halvorn\\Velmora\\Velmora";

// A path that has no place on the host counts as a missing folder.
bool FolderExists(const std::u16string& path) {
  const auto host = platform::ToHostPath(path);
  return host && std::filesystem::is_directory(*host);
}

class PathManagerTest : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp runs, so Init already works inside the new
  // machine root. PathManager is one object for the whole process, which is why each test
  // initialises it again.
  void SetUp() override { pm().Init(u"Velmora"); }
  PathManager& pm() { return PathManager::Instance(); }
  std::u16string ProgramFiles() { return platform::KnownFolderPath(platform::KnownFolder::kProgramFiles); }
  testing_support::ScopedMachineRoot root_;
};

TEST_F(PathManagerTest, FreshMachineGivesTheDefaults) {
  const std::u16string install = ProgramFiles() + u"\\Halvorn\\Velmora";
  EXPECT_EQ(pm().GetInstallPath(), install);
  // The test made no folder itself, so the product's own calls must have created this one. The
  // same holds for the application folder at the end.
  EXPECT_TRUE(FolderExists(install));
  EXPECT_EQ(pm().GetDataPath(), u"C:\\VelmoraData");
  EXPECT_EQ(pm().GetProductVersion(), u"1.0.0.0");
  EXPECT_EQ(pm().GetChannelId(), 2000);
  EXPECT_EQ(GetClientType(), -1);
  EXPECT_FALSE(pm().IsApiDebugMode());
  EXPECT_EQ(GetAppStoreLaunchTime(), 0u);
  EXPECT_FALSE(pm().IsInstalled());
  const std::u16string app_folder = install + u"\\Application\\1.0.0.0";
  EXPECT_EQ(pm().GetKindAppFolder(ProductKind::Velmora), app_folder);
  EXPECT_TRUE(FolderExists(app_folder));
}

// A kind's key and folder need not share a name: NimbrelRuntime has the folder JRVLaunch, and
// HvGamer differs from HVGamer in case. Neither can be derived from the other. Other stands for
// the product key itself and has a Data folder but no application folder, hence the empty string.
TEST_F(PathManagerTest, KeysAndFoldersOfTheKinds) {
  const std::u16string install = pm().GetInstallPath();
  EXPECT_EQ(pm().GetRegistryKey(ProductKind::Other), kProductKey);
  EXPECT_EQ(pm().GetRegistryKey(ProductKind::VelmoraBox), u"SOFTWARE\\VelmoraBox");
  EXPECT_EQ(pm().GetRegistryKey(ProductKind::NimbrelRuntime), kProductKey + u"\\NimbrelRuntime");
  EXPECT_EQ(pm().GetKindFolder(ProductKind::NimbrelRuntime), install + u"\\JRVLaunch");
  EXPECT_EQ(pm().GetRegistryKey(ProductKind::HvGamer), kProductKey + u"\\HvGamer");
  EXPECT_EQ(pm().GetKindFolder(ProductKind::HvGamer), install + u"\\HVGamer");
  EXPECT_EQ(pm().GetKindFolder(ProductKind::Other), install + u"\\Data");
  EXPECT_EQ(pm().GetKindAppFolder(ProductKind::Other), u"");
  // Changed after Init, and the answers below follow without another Init. Image moves to D:,
  // whereas VelmoraBox stays under Program Files because its folder does not depend on the install
  // path.
  RegWriteString(RegRoot::kLocalMachine, kProductKey, u"InstallPath", u"D:\\Velmora");
  EXPECT_EQ(pm().GetKindFolder(ProductKind::VelmoraBox), ProgramFiles() + u"\\VelmoraBox");
  EXPECT_EQ(pm().GetKindAppFolder(ProductKind::VelmoraBox), ProgramFiles() + u"\\VelmoraBox");
  EXPECT_EQ(pm().GetKindFolder(ProductKind::Image), u"D:\\Velmora\\Image");
  EXPECT_EQ(pm().GetEnvKey(), kProductKey + u"\\Env");
  EXPECT_EQ(pm().GetStoreSettingsKey(), kProductKey + u"\\Settings\\VelmoraStore");
}

TEST_F(PathManagerTest, AppDataAndTempFolders) {
  const std::u16string app_data = platform::KnownFolderPath(platform::KnownFolder::kRoamingAppData) + u"\\Halvorn\\Velmora";
  // The ".." and "." stay in the returned text unresolved, so such a path must not be compared as
  // text with its resolved form.
  EXPECT_EQ(pm().GetAppDataFolder(AppDataDir::kMaker), app_data + u"\\..");
  EXPECT_EQ(pm().GetAppDataFolder(AppDataDir::kSelf), app_data + u"\\.");
  EXPECT_EQ(pm().GetAppDataFolder(AppDataDir::kDb), app_data + u"\\db");
  EXPECT_TRUE(FolderExists(app_data + u"\\db"));
  const std::u16string temp = platform::JoinWindowsPath(platform::TempPath(), u"Halvorn");
  EXPECT_EQ(pm().GetTempDir(), temp);
  // The root comes with a trailing backslash and kTips without one, which matters to a caller who
  // appends a file name.
  EXPECT_EQ(pm().GetProductTempDir(TempDir::kRoot), temp + u"\\Velmora\\");
  EXPECT_EQ(pm().GetProductTempDir(TempDir::kTips), temp + u"\\Velmora\\resources\\tips");
  EXPECT_TRUE(FolderExists(pm().GetProductTempDir(TempDir::kInstallResources)));
}

TEST_F(PathManagerTest, VersionPerUserFirstAndOnlyWhenDottedDecimal) {
  const struct {
    const char16_t* hkcu;  // nullptr: absent
    const char16_t* hklm;
    std::u16string version;
  } cases[] = {
      {nullptr, u"2.0.0.1", u"2.0.0.1"},
      {u"1.0.0.0", u"2.0.0.1", u"2.0.0.1"},
      {u"2.0.0.2", u"2.0.0.1", u"2.0.0.2"},
      {u"..\\..\\..\\Windows", u"2.0.0.1", u"2.0.0.1"},  // not a version: counts as absent
      {u"2.0..1", nullptr, u"1.0.0.0"},
      {nullptr, u"3.0\\x", u"1.0.0.0"},
  };
  for (const auto& c : cases) {
    // Each case gets its own registry, so no version is left from the one before. Init is not
    // repeated, so the version has to be read at the time of the call.
    testing_support::ScopedMachineRoot fresh;
    if (c.hkcu) RegWriteString(RegRoot::kCurrentUser, kAppKey, u"Version", c.hkcu);
    if (c.hklm) RegWriteString(RegRoot::kLocalMachine, kAppKey, u"Version", c.hklm);
    EXPECT_EQ(pm().GetVersion(ProductKind::Velmora), c.version);
    // The version becomes a folder name, so a rejected text must not show up here either.
    EXPECT_EQ(pm().GetKindAppFolder(ProductKind::Velmora), pm().GetInstallPath() + u"\\Application\\" + c.version);
  }
}

TEST_F(PathManagerTest, InstalledNeedsTheVersionAndBothPrograms) {
  RegWriteString(RegRoot::kLocalMachine, kAppKey, u"Version", u"2.0.0.1");
  const std::u16string folder = pm().GetInstallPath() + u"\\Application\\2.0.0.1";
  // The version alone is not enough, but the question already creates the folder. The streams
  // below rely on that, as they create no folders.
  EXPECT_FALSE(pm().IsInstalled());
  EXPECT_TRUE(FolderExists(folder));  // made on the way
  std::ofstream(*platform::ToHostPath(folder + u"\\VelmoraStore.exe")) << "x";
  EXPECT_FALSE(pm().IsInstalled());
  std::ofstream(*platform::ToHostPath(folder + u"\\Velmora.exe")) << "x";
  EXPECT_TRUE(pm().IsInstalled());
}

TEST_F(PathManagerTest, NumberSettingsAcrossTheTwoRoots) {
  RegWriteQword(RegRoot::kCurrentUser, kProductKey, u"ClientType", 0);
  RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"ClientType", 5);
  EXPECT_EQ(GetClientType(), 0);  // only -1 falls through
  RegWriteQword(RegRoot::kCurrentUser, kProductKey, u"api_debug_mode", 0);
  RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"api_debug_mode", 1);
  // Here the per-user 0 does not hide the machine's 1, unlike ClientType, where a per-user 0 wins
  // over 5. The value 2 below does not switch the mode on.
  EXPECT_TRUE(pm().IsApiDebugMode());
  RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"api_debug_mode", 2);
  EXPECT_FALSE(pm().IsApiDebugMode());
  // This is 2^32 + 15000, so a reader that kept all 64 bits would give 4294982296.
  RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 0x1'0000'3A98ull);
  EXPECT_EQ(pm().GetChannelId(), 15000);  // the low 32 bits
  // Too large for 32 bits, so a cut value would show. It is read from the application's key, not
  // the product's.
  RegWriteQword(RegRoot::kCurrentUser, kAppKey, u"AppStoreLaunchTime", 1700000000123ull);
  EXPECT_EQ(GetAppStoreLaunchTime(), 1700000000123ull);
}

TEST_F(PathManagerTest, SettingWritesBothRootsSignExtended) {
  // Uses -2 because -1 is what GetClientType answers when nothing is stored. Widened without its
  // sign, it would be stored as 0x00000000FFFFFFFE.
  ASSERT_TRUE(SetClientType(-2));
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ClientType", 0), 0xFFFF'FFFF'FFFF'FFFEull);
  EXPECT_EQ(RegReadQword(RegRoot::kCurrentUser, kProductKey, u"ClientType", 0), 0xFFFF'FFFF'FFFF'FFFEull);
  EXPECT_EQ(GetClientType(), -2);
  // The three bytes are the UTF-8 form of U+4E2D, so the text must be converted to UTF-16 and not
  // widened byte by byte.
  ASSERT_TRUE(pm().SetExperimentId("exp-\xE4\xB8\xAD"));
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, kProductKey, u"ExperimentId", u""), u"exp-\u4E2D");
}

}  // namespace
