// The diagnosis package from a fixture tree of the product's folders: exactly the files the log
// groups take, under their tags, never what a symbolic link points at, within the size budget;
// and no archive and no work folder when packing fails.
#include "diagnosis/diagnosis_collection.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>

#include <fmt/format.h>

#include "foundation/path_manager.h"
#include "platform/win_path.h"
#include "tests/support/log_file.h"
#include "tests/support/seven_zip_listing.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Packs a tree of small files with CollectDiagnosis and reads the archive back through its
// listing. The fixture prepares the product's folders and the packing library; each test then
// writes its files with WriteAll, packs to archive_ and compares names, sizes and checksums. The
// last test checks the two name filters without a fixture. Product code takes Windows paths while
// std::filesystem needs host paths, and Host converts between them.
fs::path Host(const std::u16string& windows_path) { return *platform::ToHostPath(windows_path); }

// Creates missing parent folders and replaces a file that is already there.
void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Eight upper-case hex digits with leading zeros, the form of the listing's CRC field, so both can
// be compared as text.
std::string Crc(const std::string& bytes) {
  return fmt::format("{:08X}", crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: the folders asked for below come from PathManager.
    PathManager::Instance().Init(u"Velmora");
    library_ = Host(platform::JoinWindowsPath(PathManager::Instance().GetProductTempDir(TempDir::kInstallResources),
                                              u"7za.dll"));
    // The host's 7-Zip library stands under the name the packer loads. It is copied before every
    // test because one of them deletes it.
    fs::copy_file("/usr/lib/p7zip/7z.so", library_, fs::copy_options::overwrite_existing);
    temp_ = Host(PathManager::Instance().GetProductTempDir(TempDir::kRoot));
    archive_ = platform::JoinWindowsPath(PathManager::Instance().GetProductTempDir(TempDir::kRoot), u"out.7z");
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove(Host(archive_), ec);
  }

  // Files left by a run in the archive's folder besides the archive.
  std::vector<std::string> Leftovers() const {
    // Looks at the temporary folder itself, not below it, and returns the names so that a caller
    // can check there are none.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp_))
      // The work folder, or a temporary archive (a hidden name beside the archive).
      if (e.path().filename().string().starts_with("VelmoraDiagnosis") || e.path().filename().string().starts_with("."))
        names.push_back(e.path().filename().string());
    return names;
  }

  fs::path library_, temp_;
  // A Windows path, as CollectDiagnosis takes it; the two members above are host paths.
  std::u16string archive_;
};

TEST_F(CollectionTest, TheFixtureTreeGivesExactlyTheExpectedArchive) {
  testing_support::StartInstallerLog();  // the installer's own log goes into the package too
  PathManager& paths = PathManager::Instance();
  const fs::path data = Host(paths.GetDataPath());
  const fs::path product = Host(paths.GetKindFolder(ProductKind::Velmora));
  const fs::path box_logs = Host(paths.GetKindAppFolder(ProductKind::VelmoraBox)) / "logs";
  // Lies apart from the product's folders and holds the targets of the links below.
  const fs::path outside = testing_support::MakeTempDir("outside");
  WriteAll(outside / "secret.log", "the secret that must stay out");
  WriteAll(outside / "secrets" / "deep.log", "another secret");

  // Maps the name expected in the archive to the source file and its content. The tag depends on
  // the folder: for Component/A/B/logs it is the folder right above logs, hence "setup-B".
  // "old.log" is a folder, so it is searched and not packed as a file.
  const std::map<std::string, std::pair<fs::path, std::string>> taken = {
      {"[setup-A]x.log", {data / "Component/A/logs/x.log", "x of A"}},
      {"[setup-B]y.log", {data / "Component/A/B/logs/y.log", "y of B"}},
      {"[velmora-2.1.0.5]a.log", {product / "2.1.0.5/logs/a.log", "product log"}},
      {"[qlox]b.log", {box_logs / "b.log", "b"}},
      {"[qlox]c.xlog", {box_logs / "c.xlog", "c"}},
      {"[qlox]tombstone_01", {box_logs / "tombstone_01", "t"}},
      {"[qlox]logcatd.1", {box_logs / "logcatd.1", "logcat"}},
      {"[qlox]inner.log", {box_logs / "old.log/inner.log", "inside a folder named like a log"}},
      {"[temp-launcher]launcher.log", {temp_ / "launcher.log", "launcher"}},
      {"extra.txt", {outside / "extra.txt", "an extra file"}},
  };
  for (const auto& [name, file] : taken) WriteAll(file.first, file.second);
  // The first two differ from accepted names by case alone; the third has no log name at all.
  for (const char* skipped : {"a.LOG", "Tombstone_02", "x.txt"}) WriteAll(box_logs / skipped, "skipped");
  // Both files hold "b", so the expected checksum is the same whichever of them the search meets
  // first.
  WriteAll(box_logs / "sub" / "b.log", "b");  // same name as a file taken already: dropped
  // A version folder needs four numbers; this one has three.
  WriteAll(product / "2.1.0/logs/old.log", "not a version folder");
  WriteAll(product / "cache/logs/c.log", "not a version folder");
  // Three ways a link could lead outside: a linked file, a linked folder among the logs, and a
  // logs folder that is itself a link.
  fs::create_symlink(outside / "secret.log", box_logs / "link.log");
  fs::create_symlink(outside / "secrets", box_logs / "linked_folder");
  fs::create_symlink(outside / "secrets", Host(paths.GetDataAppPath()) / "logs");

  // Of the three extra paths only the plain file may be packed; the second is a folder and the
  // third a link.
  ASSERT_TRUE(CollectDiagnosis(archive_, {platform::ToWindowsPath(outside / "extra.txt"),
                                          platform::ToWindowsPath(outside / "secrets"),
                                          platform::ToWindowsPath(box_logs / "link.log")}));
  const fs::path archive = Host(archive_);
  EXPECT_TRUE(testing_support::ArchiveTestPasses(archive));

  std::map<std::string, std::pair<std::string, std::string>> listed;
  for (const auto& entry : testing_support::ListArchive(archive)) {
    const std::string path = entry.at("Path");
    EXPECT_EQ(entry.at("Attributes"), "A") << path;
    // The content of these four changes from run to run, so an empty pair stands for them on both
    // sides and just their presence is compared.
    if (path == "diagnosis.log" || path == "Application.evtx" || path == "System.evtx" ||
        path == "[temp-install]velmora_install.log") {
      listed[path] = {};
      continue;
    }
    listed[path] = {entry.at("Size"), entry.at("CRC")};
  }
  std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"diagnosis.log", {}}, {"Application.evtx", {}}, {"System.evtx", {}}, {"[temp-install]velmora_install.log", {}}};
  for (const auto& [name, file] : taken) expected[name] = {std::to_string(file.second.size()), Crc(file.second)};
  // Comparing whole maps finds a missing file as well as one that should have stayed out.
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CollectionTest, TheSizeBudgetLeavesOutWhatNoLongerFits) {
  const fs::path logs = Host(PathManager::Instance().GetKindAppFolder(ProductKind::Image)) / "logs";
  // Two files of 3000 bytes exceed the budget of 3100 used below, while one of them and the single
  // byte make 3001. A file that does not fit must be skipped without ending the search, or the
  // small one could be lost.
  WriteAll(logs / "one.log", std::string(3000, '1'));
  WriteAll(logs / "two.log", std::string(3000, '2'));
  WriteAll(logs / "small.log", "s");
  ASSERT_TRUE(CollectDiagnosis(archive_, {}, 3100));
  std::vector<std::string> images;
  for (const auto& entry : testing_support::ListArchive(Host(archive_)))
    if (entry.at("Path").starts_with("[image]")) images.push_back(entry.at("Path"));
  // One of the big ones and the small one fit; which big one depends on the folder's order.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_NE(std::find(images.begin(), images.end(), "[image]small.log"), images.end());
  // Clears the folder so that these logs cannot turn up in another test's package.
  fs::remove_all(logs);
}

TEST_F(CollectionTest, AFailedPackingLeavesNoArchiveAndNoWorkFolder) {
  // An archive from before must be gone after a failure as well, so that nobody takes it for the
  // new one.
  WriteAll(Host(archive_), "an archive of an earlier run");
  // Without the library the packing cannot work; the next SetUp puts it back.
  fs::remove(library_);
  EXPECT_FALSE(CollectDiagnosis(archive_, {}));
  EXPECT_FALSE(fs::exists(Host(archive_)));
  EXPECT_TRUE(Leftovers().empty());
}

// The log filter minds case and needs the dot: ".log" passes, "log" does not. "logcatd" passes
// with or without a suffix. A version name is exactly four numbers joined by dots, so three parts,
// five parts, a letter or an empty name fail.
TEST(LogNames, FilterAndVersionNames) {
  struct Case {
    const char* name;
    bool log;
  } const names[] = {{"b.log", true}, {"a.LOG", false},      {".log", true},        {"c.xlog", true},
                     {"log", false},   {"tombstone_01", true}, {"Tombstone_02", false}, {"logcatd.1", true},
                     {"logcatd", true}, {"context_menu", true}, {"x.txt", false}};
  for (const Case& c : names) EXPECT_EQ(IsLogFileName(c.name), c.log) << c.name;
  struct Version {
    const char* name;
    bool version;
  } const versions[] = {{"10.0.22621.1", true}, {"5.3.1.7", true}, {"2.1.0", false}, {"2.1.0.5.1", false},
                        {"cache", false},       {"1.2.3.x", false}, {"", false}};
  for (const Version& v : versions) EXPECT_EQ(IsVersionName(v.name), v.version) << v.name;
}

}  // namespace
