// MD5 of buffers and files (against md5sum), XXTEA with its length word, and Base64.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "foundation/base64.h"
#include "foundation/md5.h"
#include "foundation/xxtea.h"
#include "platform/ascii_case.h"
#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// An independent reference: the first 32 characters that md5sum prints are the digest, and the
// file name after them is not read. They are upper-cased to match Md5Hex. If the command cannot be
// started the result is empty, which equals no digest.
std::string Md5Sum(const fs::path& file) {
  const std::string command = "md5sum '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char hex[33] = {};
  const size_t got = std::fread(hex, 1, 32, pipe);
  pclose(pipe);
  return platform::ToAsciiUpper(std::string_view(hex, got));
}

// A file on drive C: of the test machine, with its host path.
struct DriveFile {
  std::u16string windows;
  fs::path host;
};

DriveFile MakeFile(const std::u16string& name, const std::string& content) {
  DriveFile f{u"C:\\Downloads\\" + name, {}};
  f.host = *platform::ToHostPath(f.windows);
  fs::create_directories(f.host.parent_path());
  // The unnamed stream closes here, so the content is on disk before the caller digests it. A file
  // of the same name is overwritten.
  std::ofstream(f.host, std::ios::binary) << content;
  return f;
}

TEST(Md5, DigestsBuffersInUpperCase) {
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57EDF4A22BE3C955AC49DA2E2107B67A");
  // Input in pieces must give the digest of "abc" in one go. The right side holds that digest as
  // 16 raw bytes, and both sides pass through Md5Hex once more to be compared.
  Md5Context context;
  context.Update("a", 1);
  context.Update("bc", 2);
  EXPECT_EQ(Md5Hex(context.Final()), Md5Hex(std::string_view("\x90\x01\x50\x98\x3c\xd2\x4f\xb0\xd6\x96\x3f\x7d\x28\xe1\x7f\x72", 16)));
}

TEST(Md5, FileDigestEqualsMd5sum) {
  std::string block_and_a_half(64 * 1024 + 32 * 1024, '\0');
  // With i * 7 alone the bytes would repeat every 256, and the last 32 KiB would equal the start.
  // Adding i / 251 shifts the pattern, so a piece read twice or out of order changes the digest.
  for (size_t i = 0; i < block_and_a_half.size(); ++i) block_and_a_half[i] = static_cast<char>(i * 7 + i / 251);
  for (const std::string& content : {std::string(), std::string("abc"), std::string(64 * 1024, 'x'), block_and_a_half}) {
    const DriveFile f = MakeFile(u"part.7z", content);
    EXPECT_EQ(Md5FileHex(f.windows), Md5Sum(f.host)) << content.size() << " bytes";
    EXPECT_EQ(Md5FileHex(f.windows), Md5Hex(content));
  }
  EXPECT_EQ(Md5FileHex(MakeFile(u"empty", "").windows), "D41D8CD98F00B204E9800998ECF8427E");
}

// The failure answer is the four-letter text "null", not an empty string. An empty file is no
// failure and has the digest of no bytes.
TEST(Md5, AnswersNullAtOnceForWhatCannotBeRead) {
  const DriveFile f = MakeFile(u"present", "x");
  EXPECT_EQ(Md5FileHex(u"C:\\Downloads\\missing.7z"), "null");
  EXPECT_EQ(Md5FileHex(u"C:\\Downloads"), "null");   // a folder
  EXPECT_EQ(Md5FileHex(u"Z:\\proc\\self\\mem"), "null");  // opens, but every read fails
  EXPECT_EQ(Md5FileHex(u"\\\\server\\share\\x"), "null");
}

// Over 4 GiB, sparse so that it costs no disk: run by the Md5BigFile test of extra.cmake.
TEST(Md5, BigSparseFileEqualsMd5sum) {
  if (!std::getenv("VELMORA_BIG_FILE_TESTS")) GTEST_SKIP() << "set VELMORA_BIG_FILE_TESTS to run";
  const DriveFile f = MakeFile(u"big.7z", "head");
  {
    // Opening for both reading and writing keeps the "head" already there; writing alone would cut
    // the file to nothing.
    std::fstream out(f.host, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((4ll << 30) - 2);
    out << "across";  // straddles the 4 GiB mark
  }
  // The hole after the text takes the length to 4 GiB + 66563 bytes, so a 32-bit length would wrap
  // to 66563, and the last piece is not a round size.
  fs::resize_file(f.host, (4ll << 30) + 65 * 1024 + 3);
  auto reference = std::async(std::launch::async, [&] { return Md5Sum(f.host); });  // both at once
  const std::string ours = Md5FileHex(f.windows);
  EXPECT_EQ(ours, reference.get());
}

TEST(Xxtea, AddsALengthWordAndChecksItOnTheWayBack) {
  // Four zero bytes under the empty key: the words {0, 4} through the reference cipher.
  const auto block = XxteaEncrypt(std::string(4, '\0'), "");
  ASSERT_TRUE(block);
  EXPECT_EQ(Md5Hex(*block), Md5Hex(std::string_view("\xa3\x4a\xf3\xbb\x2f\xc8\x97\xd3", 8)));

  for (size_t size : {1, 3, 4, 5, 8, 9, 100, 1000}) {
    std::string plain(size, '\0');
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 31);
    const auto cipher = XxteaEncrypt(plain, "machine-key-0123456789");
    ASSERT_TRUE(cipher);
    // Data is rounded up to whole 4-byte words and one length word is added: 5 bytes make 2 + 1
    // words, so 12 bytes.
    EXPECT_EQ(cipher->size(), ((size + 3) / 4 + 1) * 4);
    EXPECT_EQ(XxteaDecrypt(*cipher, "machine-key-0123456789"), plain);
    EXPECT_EQ(XxteaDecrypt(*cipher, "machine-key-0123"), plain) << "only 16 key bytes count";
    // This key differs at its 13th character, within the 16 that count. The length word then
    // decrypts to an impossible size, and that is how a wrong key is noticed.
    EXPECT_EQ(XxteaDecrypt(*cipher, "machine-key-X"), std::nullopt);
  }
  EXPECT_EQ(XxteaEncrypt("", "k"), std::nullopt);
  EXPECT_EQ(XxteaDecrypt("", "k"), std::nullopt);
  EXPECT_EQ(XxteaDecrypt("abcd", "k"), std::nullopt);  // a single word never passes
  // The key also ends at its first NUL, so both of these are "ab".
  EXPECT_EQ(XxteaEncrypt("text", std::string_view("ab\0cd", 5)), XxteaEncrypt("text", std::string_view("ab\0xy", 5)));
}

TEST(Xxtea, Base64FormOfStoredTexts) {
  const std::string key = "0123456789ABCDEF-machine";
  const std::string stored = XxteaEncryptToBase64(key, "hello");
  EXPECT_EQ(stored.size(), 16u);  // two data words and the length word
  EXPECT_EQ(XxteaDecryptFromBase64(key, stored), "hello");
  // The explicit count of 10 keeps the NUL inside the text. The length word, not a NUL, marks
  // where the data ends.
  const std::string with_nul("{\"a\":\0\"b\"}", 10);
  EXPECT_EQ(XxteaDecryptFromBase64(key, XxteaEncryptToBase64(key, with_nul)), with_nul);

  EXPECT_EQ(XxteaEncryptToBase64(key, ""), "");
  // The Base64 forms answer every failure with an empty text, which is also the stored form of an
  // empty text, so a caller cannot tell the two apart.
  EXPECT_EQ(XxteaDecryptFromBase64("another key", stored), "");
  std::string changed = stored;
  // The new character is still valid Base64, so the text decodes and it is the length check that
  // refuses it.
  changed[3] = changed[3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(XxteaDecryptFromBase64(key, changed), "");
  EXPECT_EQ(XxteaDecryptFromBase64(key, stored.substr(0, 6)), "");
  EXPECT_EQ(XxteaDecryptFromBase64(key, ""), "");
}

TEST(Base64, EncodesAndDecodesStrictly) {
  using namespace std::string_literals;
  // Lengths 0 to 6 go through each padding form. The last row has bytes above 127 and needs the s
  // suffix, without which its NUL would end the string.
  const struct {
    std::string plain, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\0"s, "//4A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.text);
    // An empty text encodes to an empty text but does not decode, so that row is checked one way
    // only.
    if (!c.text.empty()) {
      EXPECT_EQ(Base64Decode(c.text), c.plain) << c.text;
    }
  }
  EXPECT_EQ(Base64Decode(std::string_view("Zm9v\0Zm9v", 9)), "foo");  // up to the first NUL
  // Refused are lengths that are no multiple of four, padding too early or followed by more data,
  // and any character outside the alphabet, a line end included.
  for (const char* bad : {"", "Zm9", "Zm9vY", "Zm=v", "Z===", "Zm\xc3\xa9", "Zg==Zm9v", "Zm9*", "Zm9\n"})
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
}

}  // namespace
