// The file calls in Windows terms: kinds of entries with and without following links, deletions
// that never reach through a link, listings, bounded copies, and folder chains created where the
// path says, never through a link planted on the way.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include "platform/machine_root.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// The rows run in order on one machine root. The first creates the chain that the second must find
// again under another spelling, and the checks after the loop look at what all rows together left
// behind.
TEST(CreateFolders, MakesTheChainAndRefusesWhatIsNotAFolderOnTheWay) {
  const fs::path drives = platform::MachineRoot() / "drives";
  const fs::path outside = testing_support::MakeTempDir("outside");
  fs::create_directories(drives / "D" / "in");
  // Only a folder of D is created above, so C has to be there already: the throwing filesystem
  // calls fail when the parent of a link is missing.
  fs::create_directory_symlink(outside, drives / "C" / "out-link");
  fs::create_directory_symlink(drives / "D" / "in", drives / "C" / "in-link");
  std::ofstream(drives / "C" / "file") << "x";
  // This link lies beside its target and outside the drives folder, so the table takes its Windows
  // name from ToWindowsPath instead of spelling out a drive.
  fs::create_directory_symlink(outside, outside.parent_path() / "z-link");

  // The expected error depends on where a link below C leads. A target outside the drives folder
  // gives kErrorPathNotFound, a target inside another drive gives kErrorAccessDenied, and that
  // also holds when the link itself is the last part of the path. A regular file on the way gives
  // kErrorDirectory.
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
    // Only a successful row has a folder to look for. Translating the same Windows path back also
    // shows that c:\fresh\A leads to a folder that exists on the host, whatever its stored
    // spelling.
    if (c.error == 0) {
      EXPECT_TRUE(fs::is_directory(*platform::ToHostPath(c.path)));
    }
  }
  // Two rows name in-link, and neither may have made anything in its target on D.
  EXPECT_TRUE(fs::is_empty(drives / "D" / "in"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);  // only what Z: made
}

// C:\fs of the test machine: a file, a folder, links to both, a dangling link.
class FileSystemTest : public ::testing::Test {
 protected:
  // The link calls throw when the name is taken, so each test needs an fs folder without
  // leftovers. The listing test compares the full content of this folder: an entry added here must
  // be added there too.
  void SetUp() override {
    root_ = platform::MachineRoot() / "drives" / "C" / "fs";
    fs::create_directories(root_ / "folder");
    std::ofstream(root_ / "file") << "12345";
    fs::create_symlink(root_ / "file", root_ / "file-link");
    fs::create_directory_symlink(root_ / "folder", root_ / "folder-link");
    fs::create_symlink(root_ / "missing", root_ / "dangling");
  }
  // Gives the Windows path of an entry, for the platform calls. The tests check the outcome
  // through root_, the host path of the same folder, so the code under test does not confirm
  // itself.
  static std::u16string At(std::u16string_view name) { return std::u16string(u"C:\\fs\\") + std::u16string(name); }
  fs::path root_;
};

TEST_F(FileSystemTest, KindsWithAndWithoutFollowingLinks) {
  using platform::EntryKind;
  // Each row feeds four calls. The first kind is the entry's own and decides EntryExists, the
  // second is what a followed link leads to and decides PathExists. For the dangling link that
  // means an entry that exists (kLink) at a path that does not (kNone).
  const struct {
    std::u16string_view name;
    EntryKind own, resolved;
  } cases[] = {
      {u"file", EntryKind::kFile, EntryKind::kFile},
      {u"folder", EntryKind::kFolder, EntryKind::kFolder},
      {u"file-link", EntryKind::kLink, EntryKind::kFile},
      {u"folder-link", EntryKind::kLink, EntryKind::kFolder},
      {u"dangling", EntryKind::kLink, EntryKind::kNone},
      {u"none", EntryKind::kNone, EntryKind::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(platform::GetEntryKind(At(c.name)), c.own);
    EXPECT_EQ(platform::GetResolvedKind(At(c.name)), c.resolved);
    EXPECT_EQ(platform::EntryExists(At(c.name)), c.own != EntryKind::kNone);
    EXPECT_EQ(platform::PathExists(At(c.name)), c.resolved != EntryKind::kNone);
  }
  // The size is that of the target, the five bytes "12345", not the length of the link. A folder
  // has no size at all, which is told apart from an empty file by nullopt.
  EXPECT_EQ(platform::GetFileSize(At(u"file-link")), 5u);
  EXPECT_EQ(platform::GetFileSize(At(u"folder")), std::nullopt);
  EXPECT_EQ(platform::GetEntryKind(u"\\\\server\\share\\x"), EntryKind::kNone);  // no place on the machine
}

TEST_F(FileSystemTest, DeletionsTakeTheLinkNeverItsTarget) {
  // This file is the witness: it is reachable through folder-link and through the link two levels
  // down in tree, so a deletion that followed either one would remove it.
  std::ofstream(root_ / "folder" / "inside") << "x";
  fs::create_directories(root_ / "tree" / "sub");
  fs::create_directory_symlink(root_ / "folder", root_ / "tree" / "sub" / "out");
  // Three ways to meet a link: named directly as a file, named directly as the root of a tree, and
  // found while a tree is being emptied.
  EXPECT_EQ(platform::DeleteFile(At(u"file-link")), 0u);
  EXPECT_EQ(platform::DeleteTree(At(u"folder-link")), 0u);
  EXPECT_EQ(platform::DeleteTree(At(u"tree")), 0u);
  EXPECT_TRUE(fs::exists(root_ / "file"));
  EXPECT_TRUE(fs::exists(root_ / "folder" / "inside"));
  // symlink_status does not follow links, so a link left under this name would be noticed as well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "tree")));
  // The two calls differ on a missing name: DeleteFile reports it, DeleteTree counts it as done.
  EXPECT_EQ(platform::DeleteFile(At(u"file-link")), platform::kErrorFileNotFound);
  EXPECT_EQ(platform::DeleteTree(At(u"tree")), 0u);  // nothing left to delete
}

TEST_F(FileSystemTest, ListsEntriesAsTheyAre) {
  const auto entries = platform::ListFolder(u"C:\\fs");
  ASSERT_TRUE(entries);
  // The set makes the comparison independent of the order in which the folder is read.
  std::set<std::pair<std::u16string, platform::EntryKind>> seen;
  for (const auto& e : *entries) seen.emplace(e.name, e.kind);
  using platform::EntryKind;
  EXPECT_EQ(seen, (std::set<std::pair<std::u16string, EntryKind>>{{u"file", EntryKind::kFile},
                                                                  {u"folder", EntryKind::kFolder},
                                                                  {u"file-link", EntryKind::kLink},
                                                                  {u"folder-link", EntryKind::kLink},
                                                                  {u"dangling", EntryKind::kLink}}));
  // A path that is not a folder gives no list, which callers can tell from the empty list of an
  // empty folder.
  EXPECT_EQ(platform::ListFolder(At(u"file")), std::nullopt);
}

TEST_F(FileSystemTest, CopiesOnlyARegularFileWithinTheLimit) {
  // The rows build on each other: the second fails only because the first made the copy. The limit
  // is inclusive, so five bytes pass with 5 and fail with 4. In the too-large row the byte count
  // still reports the source's size, 5, while the other failures report 0.
  const struct {
    std::u16string_view from, to;
    uint64_t limit;
    uint32_t error;
    uint64_t bytes;
  } cases[] = {
      {u"file", u"copy", 5, 0, 5},
      {u"file", u"copy", 5, platform::kErrorFileExists, 0},  // the first copy is there now
      {u"file", u"small", 4, platform::kErrorFileTooLarge, 5},
      {u"file-link", u"via-link", 100, platform::kErrorAccessDenied, 0},
      {u"file", u"folder-link\\into", 100, 0, 5},  // a folder link on the way of the target is a folder
      {u"missing", u"other", 100, platform::kErrorFileNotFound, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to.begin(), c.to.end()));
    // No row expects 99, so the comparison holds only if the call sets the count on failure as
    // well.
    uint64_t bytes = 99;
    EXPECT_EQ(platform::CopyFileWithin(At(c.from), At(c.to), c.limit, &bytes), c.error);
    EXPECT_EQ(bytes, c.bytes);
  }
  // A refused copy must not leave an empty or partial target.
  EXPECT_FALSE(fs::exists(root_ / "small"));
  EXPECT_FALSE(fs::exists(root_ / "via-link"));
  uint64_t bytes = 0;
  // The link dangles on purpose. A check that follows links would find nothing there, and a plain
  // creating open would then make victim through it. The copy must count the link itself as an
  // existing target.
  fs::create_symlink(root_ / "victim", root_ / "planted");
  EXPECT_EQ(platform::CopyFileWithin(At(u"file"), At(u"planted"), 100, &bytes), platform::kErrorFileExists);
  EXPECT_FALSE(fs::exists(root_ / "victim"));
}

TEST_F(FileSystemTest, FoldersOneLevelAChainOrFreshAndPrivate) {
  // Only the last part of the path is created: two is missing, so two\three fails. A name that is
  // taken gives the same error whether a folder or a file holds it.
  EXPECT_EQ(platform::CreateDirectory(u"C:\\fs\\one"), 0u);
  EXPECT_EQ(platform::CreateDirectory(u"C:\\fs\\one"), platform::kErrorAlreadyExists);
  EXPECT_EQ(platform::CreateDirectory(u"C:\\fs\\file"), platform::kErrorAlreadyExists);
  EXPECT_EQ(platform::CreateDirectory(u"C:\\fs\\two\\three"), platform::kErrorPathNotFound);

  // The same parent and prefix twice must still give two different folders.
  const auto a = platform::CreateUniqueFolder(u"C:\\fs", u"work-");
  const auto b = platform::CreateUniqueFolder(u"C:\\fs", u"work-");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->starts_with(u"C:\\fs\\work-"));
  struct stat st {};
  ASSERT_EQ(::stat(platform::ToHostPath(*a)->c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: all for the owner, none for
  // group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The parent is not created on demand, unlike with EnsureFolder below.
  EXPECT_EQ(platform::CreateUniqueFolder(u"C:\\fs\\none", u"work-"), std::nullopt);
  EXPECT_EQ(platform::EnsureFolder(u"C:\\fs\\new\\chain"), 0u);
  EXPECT_TRUE(platform::IsFolder(u"C:\\fs\\new\\chain"));
  // Only failure is required here, not a certain error code, both for a file as the last part and
  // for a file on the way.
  EXPECT_NE(platform::EnsureFolder(u"C:\\fs\\file"), 0u);
  EXPECT_NE(platform::EnsureFolder(u"C:\\fs\\file\\below"), 0u);
}

}  // namespace
