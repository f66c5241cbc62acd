// The shell's folder lookup makes a folder only when asked to.
#include "platform/shell_folder.h"

#include <gtest/gtest.h>

#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace {

// Looks the desktop directory up first to learn its host path, then deletes that folder, so the
// plain lookup must succeed and still leave nothing on disk, while the same lookup with the create
// flag must make it again.
TEST(ShellFolder, CreatesAMissingFolderOnlyWithTheCreateFlag) {
  std::u16string path;
  ASSERT_EQ(platform::ShellFolderPath(platform::kCsidlDesktopDirectory, &path), platform::kErrorSuccess);
  const auto host = platform::ToHostPath(path);
  ASSERT_TRUE(host);
  std::filesystem::remove_all(*host);
  ASSERT_EQ(platform::ShellFolderPath(platform::kCsidlDesktop, &path), platform::kErrorSuccess);
  EXPECT_FALSE(std::filesystem::exists(*host));
  ASSERT_EQ(platform::ShellFolderPath(platform::kCsidlDesktop | platform::kCsidlFlagCreate, &path),
            platform::kErrorSuccess);
  EXPECT_TRUE(std::filesystem::is_directory(*host));
  // A folder id that is not known is an invalid parameter.
  EXPECT_EQ(platform::ShellFolderPath(0x3F, &path), platform::kErrorInvalidParameter);
}

}  // namespace
