// Windows path normalisation and its place in the machine root.
#include "platform/win_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/machine_root.h"
#include "tests/support/test_root.h"

namespace {

// Follows a path from its Windows spelling to a host file and back. Normalisation comes first and
// settles the drive letter, separators and dots; the mapping then places a drive below the machine
// root, or Z: at the host's own root. The tests on letter case and links create real files and
// links, because those answers depend on what exists on disk.
TEST(WinPath, NormalizesLikeWindows) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"c:\\a\\b", u"C:\\a\\b"},
      {u"C:/a/./b/", u"C:\\a\\b"},
      {u"C:\\a\\..\\..\\..\\b", u"C:\\b"},  // clamped at the drive root
      {u"C:\\", u"C:\\"},
      {u"\\\\?\\D:\\x", u"D:\\x"},
      {u"C:\\a\\\\b", u"C:\\a\\b"},
  };
  for (const auto& c : cases) {
    auto got = platform::NormalizeWindowsPath(c.in);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.out);
  }
  // A network share, a path relative to a drive's current folder and an empty path have no normal
  // form here, so they give no value.
  EXPECT_FALSE(platform::NormalizeWindowsPath(u"\\\\server\\share").has_value());
  EXPECT_FALSE(platform::NormalizeWindowsPath(u"C:rel").has_value());
  EXPECT_FALSE(platform::NormalizeWindowsPath(u"").has_value());
}

TEST(WinPath, MapsDrivesIntoTheRootAndZToTheHost) {
  const auto root = platform::MachineRoot();
  EXPECT_EQ(*platform::ToHostPath(u"C:\\x\\y"), root / "drives" / "C" / "x" / "y");
  EXPECT_EQ(*platform::ToHostPath(u"Z:\\etc\\hostname"), std::filesystem::path("/etc/hostname"));
  // The dots are resolved before the mapping and stop at the drive root, so they cannot climb into
  // the host's folders above it.
  EXPECT_EQ(*platform::ToHostPath(u"C:\\..\\..\\escape"), root / "drives" / "C" / "escape");
  EXPECT_EQ(platform::ToWindowsPath(root / "drives" / "D" / "a b"), u"D:\\a b");
  // A host path outside the machine root's drives is expressed through Z:.
  EXPECT_EQ(platform::ToWindowsPath("/usr/bin"), u"Z:\\usr\\bin");
}

TEST(WinPath, FindsExistingNamesWithoutRegardToCase) {
  const auto host = *platform::ToHostPath(u"C:\\Program Files");
  std::filesystem::create_directories(host / "Velmora");
  std::ofstream(host / "Velmora" / "Setup.exe") << "x";
  // The result carries the spelling found on disk, which a case-sensitive host file system needs
  // to open the file.
  EXPECT_EQ(*platform::ToHostPath(u"c:\\PROGRAM FILES\\velmora\\setup.EXE"), host / "Velmora" / "Setup.exe");
  EXPECT_TRUE(platform::SameWindowsPath(u"c:/program files/x", u"C:\\Program Files\\X"));
}

TEST(WinPath, NoDriveButZLeadsOutOfTheMachineRootThroughALink) {
  namespace fs = std::filesystem;
  const auto root = platform::MachineRoot();
  const fs::path outside = testing_support::MakeTempDir("outside");
  fs::create_directories(root / "drives" / "D" / "in");
  fs::create_directory_symlink(outside, root / "drives" / "C" / "out-link");
  // This link leaves drive C but ends in drive D, still inside the machine root, so paths through
  // it are allowed.
  fs::create_directory_symlink(root / "drives" / "D" / "in", root / "drives" / "C" / "in-link");
  fs::create_directory_symlink(outside, outside.parent_path() / "z-link");

  EXPECT_FALSE(platform::ToHostPath(u"C:\\out-link\\a.7z"));
  EXPECT_FALSE(platform::ToHostPath(u"C:\\out-link\\sub\\a.7z"));
  // The link itself can still be reached (to be refused or removed by its caller).
  EXPECT_EQ(platform::ToHostPath(u"C:\\out-link"), root / "drives" / "C" / "out-link");
  EXPECT_EQ(platform::ToHostPath(u"C:\\in-link\\a"), root / "drives" / "C" / "in-link" / "a");
  const std::u16string through_z = platform::ToWindowsPath(outside.parent_path() / "z-link") + u"\\a";
  // The same outside folder that C: refuses is reached through Z:, which stands for the whole
  // host.
  EXPECT_EQ(platform::ToHostPath(through_z), outside.parent_path() / "z-link" / "a");
}

TEST(MachineRoot, IsLaidOutPrivately) {
  const auto root = platform::MachineRoot();
  EXPECT_EQ(root, testing_support::TestMachineRoot());
  EXPECT_TRUE(std::filesystem::is_directory(root / "drives" / "C" / "ProgramData"));
  const auto perms = std::filesystem::status(root).permissions();
  // Masked to the permission bits, the root must be exactly 0700: everything for the owner and
  // nothing for the group or others.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

}  // namespace
