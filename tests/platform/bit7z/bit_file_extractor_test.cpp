// The archive kit over Debian's 7-Zip library: archives made by 7zz come out byte for byte
// with their modes; broken archives, unsafe entries and wrong libraries are refused.
#include "platform/bit7z/bit_file_extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/bit7z/bit_exception.h"
#include "platform/win_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSevenZipLibrary = "/usr/lib/p7zip/7z.so";

void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Returns the status of std::system, which is 0 when the command succeeded, and throws away what
// it prints.
int RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class ExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library goes where the installer puts it: a file on the sandbox C: drive.
    library_path_ = u"C:\\ProgramData\\Velmora\\install-resources\\7za.dll";
    const fs::path host = *platform::ToHostPath(library_path_);
    fs::create_directories(host.parent_path());
    fs::copy_file(kSevenZipLibrary, host, fs::copy_options::overwrite_existing);
    work_ = testing_support::MakeTempDir("archive");
  }

  // Packs the folder src (relative names) into work/name.7z with 7zz; returns its Windows path.
  std::u16string Pack(const fs::path& src, const std::string& name, const std::string& flags = "") {
    const fs::path archive = work_ / (name + ".7z");
    // Changing into src first makes the entry names relative to it. The cd happens in the shell
    // that std::system starts, so the directory of the test process stays the same.
    EXPECT_EQ(RunQuiet("cd '" + src.string() + "' && 7zz a " + flags + " '" + archive.string() + "' ."), 0);
    return platform::ToWindowsPath(archive);
  }

  // Each call loads the library and builds an extractor of its own, so no state passes from one
  // archive to the next.
  void Extract(const std::u16string& archive, const std::u16string& out) {
    bit7z::Bit7zLibrary library(library_path_);
    bit7z::BitFileExtractor extractor(library, bit7z::BitFormat::SevenZip);
    extractor.extract(archive, out);
  }

  std::u16string library_path_;
  fs::path work_;
};

TEST_F(ExtractorTest, ExtractsEveryEntryByteForByteWithItsMode) {
  const fs::path src = work_ / "src";
  std::mt19937 rng(7);
  std::string random(300'000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  WriteAll(src / "empty.txt", "");
  WriteAll(src / "one", "x");
  WriteAll(src / "bin" / "random.dat", random);
  WriteAll(src / "bin" / "Setup.exe", "#!/bin/sh\nexit 0\n");
  fs::permissions(src / "bin" / "Setup.exe", fs::perms(0755));
  WriteAll(src / "deep" / "a" / "b" / "c" / "Grüße 名前.txt", "unicode name");
  // No file would bring this folder into being, so it appears in the output only if its own entry
  // is handled.
  fs::create_directories(src / "empty-folder");

  const std::u16string archive = Pack(src, "payload");
  const std::u16string out = u"C:\\Velmora\\Component\\payload";
  Extract(archive, out);

  const fs::path host = *platform::ToHostPath(out);
  for (const char* rel : {"empty.txt", "one", "bin/random.dat", "bin/Setup.exe", "deep/a/b/c/Grüße 名前.txt"})
    EXPECT_EQ(testing_support::ReadFileBytes(host / rel), testing_support::ReadFileBytes(src / rel)) << rel;
  EXPECT_TRUE(fs::is_directory(host / "empty-folder"));
  // The mask drops the setuid, setgid and sticky bits, so only the read, write and execute bits
  // are compared.
  EXPECT_EQ(fs::status(host / "bin" / "Setup.exe").permissions() & fs::perms::all, fs::perms(0755));
  // The mode of this file came from the umask of the test run, so it is compared with the source
  // and not with a fixed number.
  EXPECT_EQ(fs::status(host / "one").permissions() & fs::perms::all,
            fs::status(src / "one").permissions() & fs::perms::all);
}

TEST_F(ExtractorTest, RefusesBrokenArchives) {
  const fs::path src = work_ / "src";
  std::mt19937 rng(3);
  std::string random(200'000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  WriteAll(src / "data.bin", random);
  // Level 0 stores the data uncompressed. With 200,000 random bytes the middle of the archive is
  // sure to lie inside the file's data and not in a header.
  const std::u16string archive = Pack(src, "data", "-mx=0");

  std::string bytes = testing_support::ReadFileBytes(*platform::ToHostPath(archive));
  bytes[bytes.size() / 2] ^= 0x5A;  // inside the stored data: its CRC no longer matches
  const fs::path corrupt = work_ / "corrupt.7z";
  WriteAll(corrupt, bytes);
  const fs::path garbage = work_ / "garbage.7z";
  WriteAll(garbage, "this is not an archive");

  // Three ways to fail: a wrong checksum, a file that is no archive, and a path where nothing
  // exists. Each has to end in a BitException with a code other than 0.
  for (const fs::path& bad : {corrupt, garbage, work_ / "missing.7z"}) {
    try {
      Extract(platform::ToWindowsPath(bad), u"C:\\out\\" + platform::ToWindowsPath(bad.filename()).substr(3));
      ADD_FAILURE() << "extracted " << bad;
    } catch (const bit7z::BitException& e) {
      EXPECT_NE(e.code().value(), 0) << bad;
    }
  }
}

// Rewrites every "xx" in the archive's plain (uncompressed) header as "..", with its checksums
// mended, so the archive names an entry that climbs out of the output folder.
std::string PlantParentDirectory(std::string bytes) {
  // Reads byte by byte, so the result does not depend on the byte order of the host. The cast to
  // uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher ones.
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  // A 7z file starts with 32 fixed bytes: at 12 the offset of the main header, at 20 its size, at
  // 28 its CRC. The offset counts from the end of those 32 bytes, hence the 32 added below.
  const uint64_t next_offset = le32(12) | uint64_t(le32(16)) << 32;
  const uint64_t next_size = le32(20) | uint64_t(le32(24)) << 32;
  const size_t header = 32 + next_offset;
  // Names are stored as UTF-16LE, so each letter is followed by a zero byte. The explicit length
  // of 4 is needed because the constructor would otherwise stop at the first zero.
  const std::string needle("x\0x\0", 4), dots(".\0.\0", 4);
  for (size_t at = bytes.find(needle, header); at != std::string::npos && at < header + next_size;
       at = bytes.find(needle, at + 4))
    bytes.replace(at, 4, dots);
  // This order is needed: the CRC at 8 covers the 20 bytes from 12 to 31, which include the header
  // CRC at 28. Written the other way round, the first sum would be stale and the archive would be
  // refused as broken, not for its entry name.
  put32(28, crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + header), static_cast<uInt>(next_size)));
  put32(8, crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 20));
  return bytes;
}

TEST_F(ExtractorTest, NoEntryLandsOutsideTheOutputFolder) {
  const fs::path src = work_ / "src";
  // The folder name is the pattern that PlantParentDirectory replaces, so xx/evil.txt becomes
  // ../evil.txt. Seen from C:\out\inner that is C:\out\evil.txt, the path checked below.
  WriteAll(src / "xx" / "evil.txt", "escaped");
  // Without compression of the header the names stand in the file as plain bytes, where they can
  // be found and replaced.
  const std::u16string archive = Pack(src, "climb", "-mhc=off");
  const fs::path planted = work_ / "planted.7z";
  WriteAll(planted, PlantParentDirectory(testing_support::ReadFileBytes(*platform::ToHostPath(archive))));

  const std::u16string out = u"C:\\out\\inner";
  EXPECT_THROW(Extract(platform::ToWindowsPath(planted), out), bit7z::BitException);
  EXPECT_FALSE(fs::exists(platform::ToHostPath(u"C:\\out\\evil.txt").value()));

  const fs::path links = work_ / "links";
  WriteAll(links / "target.txt", "t");
  fs::create_symlink("/etc/hostname", links / "link");
  // This switch stores the link as a link; otherwise 7zz would pack the content of its target.
  const std::u16string with_link = Pack(links, "links", "-snl");
  EXPECT_THROW(Extract(with_link, u"C:\\out\\links"), bit7z::BitException);
  // is_symlink looks at the link itself, where exists would follow it and answer for the target.
  EXPECT_FALSE(fs::is_symlink(*platform::ToHostPath(u"C:\\out\\links\\link")));

  // A link planted on the way to the output folder is not passed through, wherever it points.
  const fs::path elsewhere = *platform::ToHostPath(u"C:\\elsewhere");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, *platform::ToHostPath(u"C:\\planted"));
  EXPECT_THROW(Extract(Pack(src, "plain", ""), u"C:\\planted\\tree"), bit7z::BitException);
  // The exception alone would not do: nothing may have been written through the link before it was
  // thrown.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ExtractorTest, LoadsOnlyTheExpectedLibrary) {
  // sha256sum prints 64 hex digits before the file name, so only those are read. The zeroed 65th
  // byte of the buffer ends the string.
  const std::string sha = [] {
    FILE* p = popen((std::string("sha256sum ") + kSevenZipLibrary).c_str(), "r");
    char buf[65] = {};
    EXPECT_EQ(fread(buf, 1, 64, p), 64u);
    pclose(p);
    return std::string(buf);
  }();
  // The hash is taken from the source file and checked against the copy that SetUp made, so the
  // two must be identical.
  EXPECT_NO_THROW(bit7z::Bit7zLibrary(library_path_, sha));
  EXPECT_THROW(bit7z::Bit7zLibrary(library_path_, std::string(64, '0')), bit7z::BitException);
  EXPECT_THROW(bit7z::Bit7zLibrary(u"C:\\nowhere\\7za.dll"), bit7z::BitException);

  // A loadable library that is not the 7-Zip library is refused, not called.
  const fs::path other = *platform::ToHostPath(u"C:\\ProgramData\\other.dll");
  fs::copy_file(fs::canonical("/lib/x86_64-linux-gnu/libz.so.1"), other);
  // zlib is a real shared library and loads without trouble, so the refusal has to come from what
  // it contains.
  EXPECT_THROW(bit7z::Bit7zLibrary(u"C:\\ProgramData\\other.dll"), bit7z::BitException);
}

}  // namespace
