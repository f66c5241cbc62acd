// The reporting client's text and path helpers.
#include "src/report/utils/pharilutils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Maps through the machine root in force, so a test calls it while its ScopedMachineRoot is alive,
// and only with a path that has a host counterpart, since the result is dereferenced unchecked.
fs::path Host(std::u16string_view windows_path) { return *platform::ToHostPath(windows_path); }

TEST(PharilUtils, Utf8ValidityFollowsTheLeadByteTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Several cases sit on either side of a limit on the second byte: after E0, A0 passes and 80
  // fails; after ED, 9F passes and A0 fails; after F0, 90 passes and 80 fails; after F4, 8F passes
  // and 90 fails.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC0\x80", true},  // C0 and C1 are taken as lead bytes
      {"\xC3\xA9", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xE0\x80\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF0\x80\x80\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"\xFF", false},
      {"a\xE4\xB8", false},  // cut short at the end
      {"\xE4\x41\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(utils::Utf8String::IsValid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(PharilUtils, Utf8StringCountsCodePointsAndKeepsItsTextOnInvalidInput) {
  // One character each of one, two, three and four bytes: ten bytes, but a length of 4.
  utils::Utf8String text("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(text.Length(), 4);
  try {
    text = std::string("\xFF");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid UTF-8 string\n");
  }
  // The failed assignment must leave both the text and the cached or computed length as they were,
  // so validation has to come before any change.
  EXPECT_EQ(text.str(), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(text.Length(), 4);
  text.Assign("xy");
  EXPECT_EQ(text.Length(), 2);
}

TEST(PharilUtils, ToUtf8RepairsAnsiTexts) {
  testing_support::ScopedMachineRoot root;  // code page 1252 by default
  struct Case {
    std::string in;
    std::string out;
  };
  // A lone E9 is not valid UTF-8 and is converted from the code page, while text that is already
  // valid stays as it is. The explicit lengths keep the embedded NUL in the input. When nothing
  // precedes that NUL, the fixed message comes back instead of an empty string.
  const Case cases[] = {
      {"", ""},
      {"\xE9", "\xC3\xA9"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {std::string("ab\0\xE9", 4), "ab"},  // read up to its first NUL
      {std::string("\0\xE9", 2), "Invalid UTF-8 String"},
  };
  for (const Case& c : cases) EXPECT_EQ(utils::ToUtf8(c.in), c.out) << testing::PrintToString(c.in);

  std::map<std::string, std::string> target = {{"keep", "1"}, {"over", "old"}};
  // The last argument turns the conversion of values on: with true the byte E9 arrives as C3 A9,
  // with false it is stored unchanged. Either way an existing key is overwritten and the others
  // stay.
  utils::MergeParams(target, {{"over", "\xE9"}, {"new", "n"}}, true);
  EXPECT_EQ(target, (std::map<std::string, std::string>{{"keep", "1"}, {"over", "\xC3\xA9"}, {"new", "n"}}));
  utils::MergeParams(target, {{"over", "\xE9"}}, false);
  EXPECT_EQ(target["over"], "\xE9");
}

TEST(PharilUtils, PathsGetBackslashesAndATrailingOne) {
  std::u16string path = u"C:/a//b\\\\\\\\c";
  utils::ToBackslashes(path);
  EXPECT_EQ(path, u"C:\\a\\b\\c");
  // Runs of slashes shrink to one at the start of a path too, so a server path comes out with a
  // single leading backslash.
  path = u"\\\\server\\share";
  utils::ToBackslashes(path);
  EXPECT_EQ(path, u"\\server\\share");
  for (auto [in, out] : {std::pair{u"C:\\a", u"C:\\a\\"}, {u"C:\\a\\", u"C:\\a\\"}, {u"", u"\\"}}) {
    std::u16string p = in;
    utils::NormalizePath(p);
    EXPECT_EQ(p, out);
  }
}

TEST(PharilUtils, FolderChainsAreMadeLevelByLevel) {
  testing_support::ScopedMachineRoot root;
  // A first part of one character is refused, with or without a leading backslash, yet "ab\\cd"
  // further down is accepted, so being relative is not what fails here.
  EXPECT_FALSE(utils::CreateFolderChain(u"a\\b"));
  EXPECT_FALSE(utils::CreateFolderChain(u"\\a\\b"));
  EXPECT_FALSE(utils::CreateFolderChain(u""));
  EXPECT_FALSE(fs::exists(Host(u"C:\\a")));

  EXPECT_TRUE(utils::CreateFolderChain(u"C:\\x\\y\\z"));
  EXPECT_TRUE(fs::is_directory(Host(u"C:\\x\\y\\z")));
  // The last part is taken as a file name and not created; a bare name has no parent to make and
  // returns false.
  EXPECT_TRUE(utils::CreateParentFolders(u"C:/p\\q\\file.ini"));
  EXPECT_TRUE(fs::is_directory(Host(u"C:\\p\\q")));
  EXPECT_FALSE(fs::exists(Host(u"C:\\p\\q\\file.ini")));
  EXPECT_FALSE(utils::CreateParentFolders(u"file.ini"));

  // A file in the way of a level fails the chain.
  { std::ofstream(Host(u"C:\\x\\blocked")) << "file"; }
  EXPECT_FALSE(utils::CreateFolderChain(u"C:\\x\\blocked\\deeper"));

  // A relative chain is made under the current folder.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before anything else is
  // checked. The check in between is an EXPECT, which lets the restore run even when it fails.
  fs::current_path(Host(u"C:\\x"));
  EXPECT_TRUE(utils::CreateFolderChain(u"ab\\cd"));
  fs::current_path(before);
  EXPECT_TRUE(fs::is_directory(Host(u"C:\\x\\ab\\cd")));
}

TEST(PharilUtils, AppDataFolderAndProgramName) {
  testing_support::ScopedMachineRoot root;
  const std::u16string folder = utils::GetAppDataFolder();
  EXPECT_EQ(folder, platform::KnownFolderPath(platform::KnownFolder::kRoamingAppData));
  EXPECT_TRUE(fs::is_directory(Host(folder)));
  // This is the name of the running test program without an extension, so renaming that program
  // means changing this line.
  EXPECT_EQ(utils::GetExeFileName(), u"report_tests");
  EXPECT_EQ(utils::WideToUtf8(u"x\u00e9", -1), "x\xC3\xA9");
  // An explicit count converts past an embedded NUL and gives all five characters; -1 stops at the
  // first NUL and gives "ab".
  EXPECT_EQ(utils::Utf8ToWide("ab\0cd", 5), std::u16string(u"ab\0cd", 5));
  EXPECT_EQ(utils::Utf8ToWide("ab\0cd", -1), u"ab");
}

}  // namespace
