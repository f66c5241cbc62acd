// The durable replace: a unique temporary file per writer, the target untouched until the commit,
// nothing left behind, the given mode whatever the umask.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Lists the whole folder, so a leftover temporary file shows up as an extra name in the
// comparison. A set is used because directory iteration has no fixed order.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(FileReplace, WritersOfOneTargetNeverShareATemporaryFile) {
  const fs::path dir = testing_support::MakeTempDir("replace");
  const fs::path target = dir / "state.json";
  uint32_t error = 1;
  auto first = platform::ReplacementFile::Create(target, &error);
  ASSERT_TRUE(first) << error;
  auto second = platform::ReplacementFile::Create(target, &error);
  ASSERT_TRUE(second) << error;
  ASSERT_EQ(first->Write("first", 5), 0u);
  ASSERT_EQ(second->Write("second", 6), 0u);
  EXPECT_FALSE(fs::exists(target));  // nothing is in place before a commit
  // Commits in the reverse order of creation: each writer must put its own bytes in place, and the
  // last commit wins.
  ASSERT_EQ(second->Commit(), 0u);
  EXPECT_EQ(testing_support::ReadFileBytes(target), "second");
  ASSERT_EQ(first->Commit(), 0u);
  EXPECT_EQ(testing_support::ReadFileBytes(target), "first");
  EXPECT_EQ(Names(dir), std::set<std::string>{"state.json"});
}

TEST(FileReplace, AnUncommittedReplacementLeavesTheTargetAndNoTrace) {
  const fs::path dir = testing_support::MakeTempDir("replace");
  ASSERT_EQ(platform::ReplaceFileContents(dir / "keep", std::string_view("old")), 0u);
  {
    // The block ends the replacement's life without a Commit, so its destructor has to discard the
    // temporary file before the checks below.
    uint32_t error = 1;
    auto file = platform::ReplacementFile::Create(dir / "keep", &error);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->Write("new", 3), 0u);
  }
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "keep"), "old");
  EXPECT_EQ(Names(dir), std::set<std::string>{"keep"});
  // Starts at 0, so the 2 below must come from Create, which fails because the folder does not
  // exist.
  uint32_t error = 0;
  EXPECT_FALSE(platform::ReplacementFile::Create(dir / "missing" / "x", &error));
  EXPECT_EQ(error, 2u);
}

TEST(FileReplace, TheNewFileHasTheGivenMode) {
  const fs::path dir = testing_support::MakeTempDir("replace");
  // Under this mask a file created with 0755 would end up as 0700, so the mode must be set
  // regardless of it.
  const mode_t old_mask = ::umask(077);
  const uint32_t error =
      platform::ReplaceFileContents(dir / "program", std::string_view("#!/bin/sh\n"), {.mode = 0755});
  ::umask(old_mask);
  // Checked only once the mask is restored: a failed ASSERT returns at once and would leave 077 in
  // force for the whole process.
  ASSERT_EQ(error, 0u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "program").c_str(), &st), 0);
  // Masks off the file type bits and compares the permission bits, including setuid, setgid and
  // sticky.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
