// Target-path checks, path splitting and fixed-size file creation of the downloader.
#include "slicedl/file_util.h"

#include <gtest/gtest.h>

#include "platform/win_path.h"
#include "slicedl/slice_manager.h"
#include "tests/slicedl/support/test_files.h"
#include "tests/support/test_root.h"

namespace {

TEST(DownloaderFiles, NormalizesOrRefusesTargetPaths) {
  // Accepted paths come out with backslashes, an upper-case drive letter and the ".." parts
  // resolved. Refused are paths that end in a folder, names with a reserved character or a colon
  // after the drive, and the empty string.
  const struct {
    std::string in;
    bool accepted;
    std::string out;
  } cases[] = {
      {"C:/data/pkg.7z", true, "C:\\data\\pkg.7z"},
      {"c:\\data\\..\\pkg.7z", true, "C:\\pkg.7z"},
      {"C:\\data\\", false, ""},
      {"C:\\data\\a:b.7z", false, ""},
      {"C:\\data\\a*.7z", false, ""},
      {"C:\\data\\a\"b", false, ""},
      {"C:\\data\\a<b", false, ""},
      {"C:\\data\\a>b", false, ""},
      {"C:\\data\\a|b", false, ""},
      {"C:\\data\\..", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out = "unset";
    EXPECT_EQ(slicedl::NormalizeTargetFilePath(c.in, out), c.accepted);
    // A refusal must leave the output as it was, so the caller's earlier value survives.
    EXPECT_EQ(out, c.accepted ? c.out : "unset");
  }
  // A bare name is made absolute against the current folder.
  std::string out;
  ASSERT_TRUE(slicedl::NormalizeTargetFilePath("pkg.7z", out));
  EXPECT_EQ(out, slicedl::WideToUtf8(platform::ToWindowsPath(std::filesystem::current_path() / "pkg.7z")));
}

TEST(DownloaderFiles, SplitsOnBackslashesOnly) {
  EXPECT_EQ(slicedl::GetDirectory("C:\\a\\b.7z"), "C:\\a");
  // With forward slashes there is no separator to split at, so the result is empty. A path
  // therefore has to go through NormalizeTargetFilePath() before its folder is asked for.
  EXPECT_EQ(slicedl::GetDirectory("C:/a/b.7z"), "");
  EXPECT_EQ(slicedl::SliceManager::indexFilePath("C:\\a\\b.7z"), "C:\\a\\b.7z.sliceindex");
  EXPECT_EQ(slicedl::SliceManager::indexFilePath("b.7z"), "b.7z.sliceindex");
}

TEST(DownloaderFiles, CreatesFixedSizeFilesAndRefusesLinks) {
  const std::string fresh = "C:\\new\\folders\\f.bin";
  // Neither of the two folders exists yet, so the call has to create the missing parents as well
  // as the file.
  ASSERT_TRUE(slicedl::CreateFixedSizeFile(fresh, 5000));
  EXPECT_EQ(std::filesystem::file_size(slicedl_test::Host(fresh)), 5000u);
  slicedl_test::WriteRandomFile(slicedl_test::Host(fresh), 9000);
  // The first 100 of the 9000 bytes, taken before the cut, to show that shrinking keeps the
  // content and does not create the file anew.
  const std::string head = slicedl_test::ReadText(slicedl_test::Host(fresh)).substr(0, 100);
  ASSERT_TRUE(slicedl::CreateFixedSizeFile(fresh, 100));  // cut, the bytes below stay
  EXPECT_EQ(slicedl_test::ReadText(slicedl_test::Host(fresh)), head);
  ASSERT_TRUE(slicedl::CreateFixedSizeFile(fresh, 0));
  EXPECT_EQ(std::filesystem::file_size(slicedl_test::Host(fresh)), 0u);

  const std::string link = "C:\\new\\link.bin";
  std::filesystem::create_symlink(slicedl_test::Host(fresh), slicedl_test::Host(link));
  EXPECT_FALSE(slicedl::CreateFixedSizeFile(link, 10));
  // The link's target was cut to 0 bytes above. Had the refused call followed the link, the size
  // would now be 10.
  EXPECT_EQ(std::filesystem::file_size(slicedl_test::Host(fresh)), 0u);
  EXPECT_FALSE(slicedl::CreateFixedSizeFile("C:\\new", 10));  // a folder
}

}  // namespace
