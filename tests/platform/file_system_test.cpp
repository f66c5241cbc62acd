// Folder chains: created where the path says, never through a link planted on the way.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/machine_root.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

TEST(CreateFolders, MakesTheChainAndRefusesWhatIsNotAFolderOnTheWay) {
  const fs::path drives = platform::MachineRoot() / "drives";
  const fs::path outside = testing_support::MakeTempDir("outside");
  fs::create_directories(drives / "D" / "in");
  fs::create_directory_symlink(outside, drives / "C" / "out-link");
  fs::create_directory_symlink(drives / "D" / "in", drives / "C" / "in-link");
  std::ofstream(drives / "C" / "file") << "x";
  fs::create_directory_symlink(outside, outside.parent_path() / "z-link");

  const struct {
    std::u16string path;
    uint32_t error;
  } cases[] = {
      {u"C:\\Fresh\\a\\b", 0},
      {u"c:\\fresh\\A", 0},  // existing folders are found without regard to case
      {u"C:\\out-link\\x", platform::kErrorPathNotFound},
      {u"C:\\in-link\\x", platform::kErrorAccessDenied},
      {u"C:\\in-link", platform::kErrorAccessDenied},
      {u"C:\\file\\x", platform::kErrorDirectory},
      {platform::ToWindowsPath(outside.parent_path() / "z-link") + u"\\x", 0},  // the host's own links
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(platform::CreateFolders(c.path), c.error);
    if (c.error == 0) {
      EXPECT_TRUE(fs::is_directory(*platform::ToHostPath(c.path)));
    }
  }
  EXPECT_TRUE(fs::is_empty(drives / "D" / "in"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);  // only what Z: made
}

}  // namespace
