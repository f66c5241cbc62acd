// Host file calls of the downloaders: 64-bit positioned writes, link refusal, reservation,
// locks, durable replace, the target rule and the SIGPIPE setting.
#include "platform/host_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <fstream>

#include "platform/win32_error.h"
#include "tests/support/test_root.h"

namespace {

// Reads all bytes unchanged. A file that cannot be opened gives an empty string as well.
std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostFile, WritesAndReadsPastFourGibibytes) {
  const auto path = testing_support::MakeTempDir("hf") / "sparse.bin";
  platform::HostFile f = platform::HostFile::OpenReadWrite(path, /*create=*/true);
  ASSERT_TRUE(f.valid());
  // The offset is 5368709123. Cut to 32 bits it would become 1073741827, and the length check
  // below would show it. The int64_t is needed because the shift would overflow an int.
  const int64_t far = (int64_t{5} << 30) + 3;  // beyond any 32-bit offset
  ASSERT_EQ(f.WriteAt(far, "tail", 4), 4);
  // The length counts the gap before the written bytes too, although nothing was ever written
  // there.
  EXPECT_EQ(f.Length(), far + 4);
  char got[4] = {};
  EXPECT_EQ(f.ReadAt(far, got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "tail");
  // Reading at the end returns 0 bytes, which is not an error.
  EXPECT_EQ(f.ReadAt(far + 4, got, 4), 0);  // the end
  // Setting a shorter length cuts the file, tail included.
  ASSERT_TRUE(f.SetLength(10));
  EXPECT_EQ(f.Length(), 10);
  EXPECT_TRUE(f.Sync());
}

TEST(HostFile, RefusesLinksAndFolders) {
  const auto dir = testing_support::MakeTempDir("hf");
  std::ofstream(dir / "victim") << "keep";
  std::filesystem::create_symlink(dir / "victim", dir / "link");
  // Both are opened with create set: the permission to create must not make the call follow the
  // link or accept the folder. The last error checked after the loop is the one of the folder, the
  // second item.
  for (const auto& p : {dir / "link", dir})
    EXPECT_FALSE(platform::HostFile::OpenReadWrite(p, true).valid()) << p;
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
  EXPECT_FALSE(platform::HostFile::OpenRead(dir / "link").valid());
  EXPECT_FALSE(platform::HostFile::OpenRead(dir / "missing").valid());
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
  EXPECT_TRUE(platform::IsSymbolicLink(dir / "link"));
  EXPECT_FALSE(platform::IsSymbolicLink(dir / "victim"));
}

TEST(HostFile, ReplacesDurablyWithoutWritingThroughALink) {
  const auto dir = testing_support::MakeTempDir("hf");
  std::ofstream(dir / "victim") << "keep";
  // The name to be replaced is a link to a file that must survive. Writing into the opened name
  // would change victim, so the new content has to take the place of the link.
  std::filesystem::create_symlink(dir / "victim", dir / "index");
  ASSERT_TRUE(platform::ReplaceFileDurably(dir / "index", "new bytes"));
  EXPECT_FALSE(platform::IsSymbolicLink(dir / "index"));
  EXPECT_EQ(Read(dir / "index"), "new bytes");
  EXPECT_EQ(Read(dir / "victim"), "keep");
  // No file with the added suffix may stay behind after the replacement.
  EXPECT_FALSE(std::filesystem::exists(dir / "index.new"));
  // Empty content is valid and replaces the old bytes.
  ASSERT_TRUE(platform::ReplaceFileDurably(dir / "index", ""));
  EXPECT_EQ(Read(dir / "index"), "");
  EXPECT_TRUE(platform::RemoveFile(dir / "index"));
  EXPECT_TRUE(platform::RemoveFile(dir / "index"));  // already gone
}

TEST(HostFile, ReservesLocksAndKnowsItsOwnPath) {
  const auto dir = testing_support::MakeTempDir("hf");
  const auto path = dir / "tmp.bin";
  platform::HostFile first = platform::HostFile::OpenReadWrite(path, /*create=*/true);
  // Reserving also sets the length, so the file is 1048576 bytes long before anything is written.
  ASSERT_TRUE(first.Reserve(1 << 20));
  EXPECT_EQ(first.Length(), 1 << 20);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_blocks counts units of 512 bytes, so a full reservation is at least 2048 of them. The check
  // is left out on tmpfs.
  struct statfs kind {};
  ASSERT_EQ(::statfs(path.c_str(), &kind), 0);
  if (kind.f_type != TMPFS_MAGIC) {
    EXPECT_GE(st.st_blocks * 512, 1 << 20);  // allocated, not a sparse promise
  }

  // One holder at a time, across opens of the same file.
  ASSERT_TRUE(first.TryLock());
  // Both opens belong to this one process, so the lock must belong to the open file and not to the
  // process; otherwise the second attempt would succeed.
  platform::HostFile second = platform::HostFile::OpenReadWrite(path, /*create=*/false);
  EXPECT_FALSE(second.TryLock());
  EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);

  // IsAt asks whether the path still names the open file. A link that leads to it does not count.
  EXPECT_TRUE(first.IsAt(path));
  std::filesystem::create_symlink(path, dir / "link");
  EXPECT_FALSE(first.IsAt(dir / "link"));
  // The rename puts another file under the path. The first handle keeps the old one, so the answer
  // turns to false though the path still exists.
  std::ofstream(dir / "other") << "another file";
  std::filesystem::rename(dir / "other", path);
  EXPECT_FALSE(first.IsAt(path));
  // The second handle was opened before the rename and refers to the same old file, so closing the
  // first frees the lock it waits for.
  first.Close();
  EXPECT_TRUE(second.TryLock());
}

TEST(HostFile, ADownloadTargetIsNothingYetOrARegularFile) {
  const auto dir = testing_support::MakeTempDir("hf");
  std::ofstream(dir / "file") << "x";
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_directories(dir / "folder");
  // A missing target is fine, since the download creates it. A link is refused even though it
  // leads to a regular file.
  EXPECT_EQ(platform::DownloadTargetError(dir / "missing"), platform::kErrorSuccess);
  EXPECT_EQ(platform::DownloadTargetError(dir / "file"), platform::kErrorSuccess);
  EXPECT_EQ(platform::DownloadTargetError(dir / "link"), platform::kErrorAccessDenied);
  EXPECT_EQ(platform::DownloadTargetError(dir / "folder"), platform::kErrorAccessDenied);
}

TEST(HostFile, BrokenPipeIsIgnored) {
  // Starts from the default action, which ends the process, so the result does not depend on what
  // ran earlier or on what the process inherited.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGPIPE, &dfl, nullptr), 0);
  platform::IgnoreBrokenPipeSignal();
  struct sigaction now {};
  // With no new action given, sigaction only reports the current one.
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  EXPECT_EQ(raise(SIGPIPE), 0);  // the process lives on
}

}  // namespace
