// The four file digests against md5sum, sha1sum, sha256sum and zlib's crc32 (from Python),
// in both entry forms, with the stop checks.
#include "slicedl/file_hash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "platform/host_file.h"
#include "platform/win_path.h"
#include "tests/slicedl/support/test_files.h"
#include "tests/support/test_root.h"

namespace {

// Runs a shell command and returns its output up to the first space or newline, which drops the
// file name that the sum tools print after the digest. If the pipe cannot be opened, the result is
// empty.
std::string Command(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> buf{};
  while (pipe && std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  return out.substr(0, out.find_first_of(" \n"));
}

using HashFn = slicedl::Result (*)(const std::string&, const slicedl::Options*, std::string&);
using StreamFn = slicedl::Result (*)(FILE*, const slicedl::Options*, std::string&);

// One row ties a digest's two entry forms and its enum value to an outside tool that computes the
// same digest, so the tests can loop over the algorithms.
struct Algorithm {
  const char* name;
  HashFn by_path;
  StreamFn by_stream;
  slicedl::HashType type;
  // Takes the host path, not the Windows form, because the tool runs directly on the host. The
  // commands put it in single quotes, so the path must not contain one.
  std::string (*oracle)(const std::string& host_path);
  size_t hex_length;
};

// Each library function is named twice because it is overloaded: the types of by_path and
// by_stream pick the path form and the FILE form.
const Algorithm kAlgorithms[] = {
    {"md5", slicedl::GetFileMD5, slicedl::GetFileMD5, slicedl::MD5,
     [](const std::string& p) { return Command("md5sum '" + p + "'"); }, 32},
    {"crc32", slicedl::GetFileCRC32, slicedl::GetFileCRC32, slicedl::CRC32,
     [](const std::string& p) {
       // The %08x format pads with zeros, so a checksum with a small value still has eight
       // lower-case digits and can be compared as text.
       return Command("python3 -c 'import sys,zlib; print(\"%08x\" % zlib.crc32(open(sys.argv[1],\"rb\").read()))' '" +
                      p + "'");
     },
     8},
    {"sha1", slicedl::GetFileSHA1, slicedl::GetFileSHA1, slicedl::SHA1,
     [](const std::string& p) { return Command("sha1sum '" + p + "'"); }, 40},
    {"sha256", slicedl::GetFileSHA256, slicedl::GetFileSHA256, slicedl::SHA256,
     [](const std::string& p) { return Command("sha256sum '" + p + "'"); }, 64},
};

class FileHashTest : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = testing_support::MakeTempDir("hash");
  std::string Windows(const std::filesystem::path& p) { return slicedl::WideToUtf8(platform::ToWindowsPath(p)); }
};

TEST_F(FileHashTest, DigestsEqualTheStandardToolsOnATableOfFiles) {
  // The sizes cover the empty file, a single byte, both sides of 1024, 65536 and one above it, and
  // a large odd length, so full and partly filled read blocks both occur.
  for (const int64_t size : {0, 1, 1023, 1024, 1025, 65536, 65537, 1000003}) {
    const auto file = dir_ / ("f" + std::to_string(size));
    slicedl_test::WriteRandomFile(file, size, static_cast<uint32_t>(size) + 1);
    for (const Algorithm& a : kAlgorithms) {
      SCOPED_TRACE(testing::Message() << a.name << " of " << size << " bytes");
      const std::string expected = a.oracle(file.string());
      // A missing or failing tool gives an empty or short string. Asserting the length first
      // reports that as a broken oracle and not as a wrong digest.
      ASSERT_EQ(expected.size(), a.hex_length);
      std::string by_path, by_stream, by_host;
      EXPECT_EQ(a.by_path(Windows(file), nullptr, by_path), slicedl::SUCCESSED);
      EXPECT_EQ(by_path, expected);
      // The open-file form hashes from the start whatever the stream's position.
      FILE* stream = std::fopen(file.c_str(), "rb");
      // Moves to the end on purpose: a function that hashed from the current position would see no
      // data and return the digest of an empty file.
      std::fseek(stream, 0, SEEK_END);
      EXPECT_EQ(a.by_stream(stream, nullptr, by_stream), slicedl::SUCCESSED);
      std::fclose(stream);
      EXPECT_EQ(by_stream, expected);
      platform::HostFile host = platform::HostFile::OpenRead(file);
      // The third form takes an open host file and chooses the algorithm by its enum value; it
      // must agree with the other two.
      EXPECT_EQ(slicedl::GetFileHash(a.type, host, nullptr, by_host), slicedl::SUCCESSED);
      EXPECT_EQ(by_host, expected);
    }
  }
}

TEST_F(FileHashTest, StopGivesCanceledAndLeavesTheOutputAlone) {
  const auto file = dir_ / "f";
  slicedl_test::WriteRandomFile(file, 5000);
  const auto empty = dir_ / "empty";
  slicedl_test::WriteRandomFile(empty, 0);
  slicedl::Options stopped;  // its stop event starts set
  slicedl::Event user_stop(true);
  slicedl::Options user_stopped;
  // The options' own stop event starts set, so it is cleared here. That leaves user_stop as the
  // only reason for this second set of options to cancel.
  user_stopped.stop_event->clear();
  user_stopped.user_stop_event = &user_stop;
  for (const Algorithm& a : kAlgorithms) {
    SCOPED_TRACE(a.name);
    for (const slicedl::Options* o : {static_cast<const slicedl::Options*>(&stopped), static_cast<const slicedl::Options*>(&user_stopped)}) {
      // Fresh for each pass, and checked before the empty file is hashed, because that success
      // overwrites it.
      std::string out = "untouched";
      EXPECT_EQ(a.by_path(Windows(file), o, out), slicedl::CANCELED);
      EXPECT_EQ(out, "untouched");
      // An empty file is hashed without any stop check.
      EXPECT_EQ(a.by_path(Windows(empty), o, out), slicedl::SUCCESSED);
    }
  }
}

TEST_F(FileHashTest, UnreadableInputAndUnknownTypeFail) {
  // Shared by all the calls below: two failures for each of the four algorithms and one for the
  // unknown type. The single check at the end covers all nine.
  std::string out = "untouched";
  for (const Algorithm& a : kAlgorithms) {
    EXPECT_EQ(a.by_path(Windows(dir_ / "missing"), nullptr, out), slicedl::CALCULATE_HASH_FAILED);
    EXPECT_EQ(a.by_stream(nullptr, nullptr, out), slicedl::CALCULATE_HASH_FAILED);
  }
  slicedl_test::WriteRandomFile(dir_ / "f", 10);
  platform::HostFile host = platform::HostFile::OpenRead(dir_ / "f");
  // The file exists and is readable, so only the type, which matches none of the algorithms, can
  // make this call fail.
  EXPECT_EQ(slicedl::GetFileHash(static_cast<slicedl::HashType>(9), host, nullptr, out), slicedl::CALCULATE_HASH_FAILED);
  EXPECT_EQ(out, "untouched");
}

}  // namespace
