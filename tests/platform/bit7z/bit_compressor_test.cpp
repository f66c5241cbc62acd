// Packing files into a 7z archive through the library's writer: what 7zz lists and extracts is
// exactly the regular files given, and a failure leaves no archive.
#include "platform/bit7z/bit_compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <set>

#include <fmt/format.h>

#include "platform/bit7z/bit_exception.h"
#include "platform/win_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/seven_zip_listing.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given. The stream is a temporary and closes with the statement,
// so the file is complete when the function returns.
void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Eight upper-case digits with leading zeros, the form in which 7zz lists a CRC, so the two can be
// compared as text.
std::string Crc(const std::string& bytes) {
  return fmt::format("{:08X}", crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

class CompressorTest : public ::testing::Test {
 protected:
  // The path is kept in its Windows form, which is what Bit7zLibrary takes, while the copy goes to
  // the host path behind it. Overwriting lets a library left from an earlier run be replaced.
  void SetUp() override {
    library_path_ = u"C:\\ProgramData\\Velmora\\install-resources\\7za.dll";
    const fs::path host = *platform::ToHostPath(library_path_);
    fs::create_directories(host.parent_path());
    fs::copy_file("/usr/lib/p7zip/7z.so", host, fs::copy_options::overwrite_existing);
    work_ = testing_support::MakeTempDir("compress");
  }

  // Loads the library anew for each call and hands over Windows paths. The library is a named
  // local, so it outlives the temporary compressor that uses it.
  void Compress(const std::vector<fs::path>& files, const fs::path& archive) {
    std::vector<std::u16string> list;
    for (const fs::path& f : files) list.push_back(platform::ToWindowsPath(f));
    bit7z::Bit7zLibrary library(library_path_);
    bit7z::BitCompressor(library, bit7z::BitFormat::SevenZip).compress(list, platform::ToWindowsPath(archive));
  }

  std::u16string library_path_;
  fs::path work_;
};

TEST_F(CompressorTest, PacksTheRegularFilesOfTheListUnderTheirNames) {
  const fs::path src = work_ / "src";
  std::mt19937 rng(11);
  // Random bytes hardly compress, so the archive has to carry a large stream. The fixed seed gives
  // the same bytes each time.
  std::string random(400'000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  const std::map<std::string, std::string> files = {
      {"a.log", "line one\nline two\n"}, {"empty.log", ""}, {"random.bin", random}, {"[tag]名前.log", "wide name"}};
  for (const auto& [name, bytes] : files) WriteAll(src / name, bytes);
  WriteAll(work_ / "secret" / "secret.txt", "not to be packed");
  // The target lies outside src and is not on the list, so its content would get into the archive
  // only if the link were followed.
  fs::create_symlink(work_ / "secret" / "secret.txt", src / "link.log");
  // A folder named like a log file: the choice has to rest on the kind of the entry, not on its
  // name.
  fs::create_directories(src / "folder.log");

  std::vector<fs::path> list;
  // gone.log is never created. A listed file that does not exist is passed over and does not fail
  // the whole archive.
  for (const char* name : {"a.log", "empty.log", "random.bin", "[tag]名前.log", "link.log", "folder.log", "gone.log"})
    list.push_back(src / name);
  const fs::path archive = work_ / "out.7z";
  Compress(list, archive);

  ASSERT_TRUE(testing_support::ArchiveTestPasses(archive));
  std::map<std::string, std::pair<std::string, std::string>> listed;
  for (const auto& entry : testing_support::ListArchive(archive)) {
    EXPECT_EQ(entry.at("Attributes"), "A") << entry.at("Path");
    // The listing may give no CRC, as for an empty file, which has no data to sum. An empty text
    // stands in for it on both sides.
    listed[entry.at("Path")] = {entry.at("Size"), entry.count("CRC") ? entry.at("CRC") : ""};
  }
  std::map<std::string, std::pair<std::string, std::string>> expected;
  for (const auto& [name, bytes] : files) expected[name] = {std::to_string(bytes.size()), bytes.empty() ? "" : Crc(bytes)};
  // Comparing whole maps works both ways: a missing file fails, and so does an entry for the link,
  // the folder or gone.log.
  EXPECT_EQ(listed, expected);

  const fs::path out = work_ / "x";
  // Extraction goes through the separate 7zz program, so the contents are not judged by the code
  // that wrote them.
  ASSERT_EQ(std::system(("7zz x -o'" + out.string() + "' '" + archive.string() + "' >/dev/null").c_str()), 0);
  for (const auto& [name, bytes] : files) EXPECT_EQ(testing_support::ReadFileBytes(out / name), bytes) << name;
}

TEST_F(CompressorTest, AFailureLeavesNoArchiveAndKeepsTheOldOne) {
  WriteAll(work_ / "a.log", "a");
  EXPECT_THROW(Compress({work_ / "a.log"}, work_ / "missing" / "out.7z"), bit7z::BitException);
  // The missing parent folder must not be created on the way to the failure.
  EXPECT_FALSE(fs::exists(work_ / "missing"));

  // A format the library reads but cannot write: the archive already there stays as it was.
  WriteAll(work_ / "old.7z", "old archive");
  bit7z::Bit7zLibrary library(library_path_);
  const bit7z::BitInFormat read_only_format{{0x23170F69, 0x40C1, 0x278A, {0x10, 0, 0, 0x01, 0x10, 0x03, 0, 0}}, "rar"};
  EXPECT_THROW(bit7z::BitCompressor(library, read_only_format)
                   .compress({platform::ToWindowsPath(work_ / "a.log")}, platform::ToWindowsPath(work_ / "old.7z")),
               bit7z::BitException);
  EXPECT_EQ(testing_support::ReadFileBytes(work_ / "old.7z"), "old archive");
  std::set<std::string> left;  // no temporary archive among them
  for (const auto& entry : fs::directory_iterator(work_)) left.insert(entry.path().filename().string());
  // The exact set of names shows that the failed run left nothing beside the source and the old
  // archive.
  EXPECT_EQ(left, (std::set<std::string>{"a.log", "old.7z"}));
}

}  // namespace
