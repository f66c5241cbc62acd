// Ini files: Windows' reading rules, writes that change only their own line, and writers in two
// processes that never lose each other's keys.
#include "platform/private_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

constexpr char16_t kFile[] = u"C:\\cfg\\test.ini";

class PrivateProfile : public ::testing::Test {
 protected:
  // Makes the folder but not the file, so a test can start from a missing ini file. Writing does
  // not create folders, as the last check of the write test shows.
  void SetUp() override { std::filesystem::create_directories(Host().parent_path()); }
  std::filesystem::path Host() const { return *platform::ToHostPath(kFile); }
  // Binary mode and a full overwrite: the file holds exactly these bytes, line ends included.
  void Write(const std::string& bytes) const { std::ofstream(Host(), std::ios::binary) << bytes; }
  std::string Bytes() const { return testing_support::ReadFileBytes(Host()); }
  testing_support::ScopedMachineRoot root_;
};

TEST_F(PrivateProfile, ReadsTheWayWindowsDoes) {
  // The line ends are mixed on purpose: CR LF, a lone LF after single and a lone CR after [ Other
  // ] each end a line. Main appears twice in different case, dup twice in one section, and top
  // stands before any section.
  Write(
      "top=outside\r\n"
      "[Main]\r\n"
      "  Plain =  value with blanks  \r\n"
      "quoted=\"  kept inside  \"\r\n"
      "single='x'\n"
      "half=\"open\r\n"
      "dup=first\r\n"
      "dup=second\r\n"
      "noequals\r\n"
      "empty=\r\n"
      "accent=caf\xE9\r\n"
      "[ Other ]\r"
      "plain=other section\r\n"
      "[main]\r\n"
      "late=second section of the same name\r\n");
  // The buffer counts the closing NUL, so 6 leaves room for the five letters of "value". A pair of
  // quotes is taken off and keeps the blanks inside; a lone one stays as text. A key without a
  // value, or even without an equals sign, counts as found and gives an empty string, not the
  // default. The default loses its trailing blanks.
  const struct {
    std::u16string section, key, def;
    size_t buffer;
    std::u16string want;
  } cases[] = {
      {u"Main", u"Plain", u"d", 259, u"value with blanks"},
      {u"MAIN", u"plain", u"d", 259, u"value with blanks"},  // names without regard to case
      {u"Main", u"quoted", u"d", 259, u"  kept inside  "},
      {u"Main", u"single", u"d", 259, u"x"},
      {u"Main", u"half", u"d", 259, u"\"open"},
      {u"Main", u"dup", u"d", 259, u"first"},
      {u"Main", u"noequals", u"d", 259, u""},
      {u"Main", u"empty", u"d", 259, u""},
      {u"Main", u"accent", u"d", 259, u"caf\u00E9"},  // the ANSI code page, 1252 by default
      {u"Other", u"plain", u"d", 259, u"other section"},
      {u"Main", u"late", u"d", 259, u"d"},  // only the first section of a name counts
      {u"Main", u"top", u"d", 259, u"d"},   // above every section
      {u"Main", u"missing", u"default  ", 259, u"default"},
      {u"Nope", u"plain", u"", 259, u""},
      {u"Main", u"Plain", u"", 6, u"value"},  // cut to the buffer less its NUL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key.begin(), c.key.end()));
    EXPECT_EQ(platform::GetPrivateProfileString(c.section, c.key, c.def, c.buffer, kFile), c.want);
  }
  EXPECT_EQ(platform::GetPrivateProfileString(u"Main", u"Plain", u"none", 259, u"C:\\cfg\\absent.ini"), u"none");
}

TEST_F(PrivateProfile, ReadsNumbersAndUnicodeFiles) {
  Write("[P]\r\nfive=5\r\nneg=-12x\r\nword=abc\r\n");
  // The number ends at the first character that is not a digit, so -12x gives -12. Text without
  // any digits gives 0; the default 7 is only for a key that is missing.
  EXPECT_EQ(platform::GetPrivateProfileInt(u"P", u"five", 7, kFile), 5);
  EXPECT_EQ(platform::GetPrivateProfileInt(u"P", u"neg", 7, kFile), -12);
  EXPECT_EQ(platform::GetPrivateProfileInt(u"P", u"word", 7, kFile), 0);
  EXPECT_EQ(platform::GetPrivateProfileInt(u"P", u"none", 7, kFile), 7);

  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"[S]\r\nk=\u4E2D\u6587\r\n")) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  Write(utf16);
  EXPECT_EQ(platform::GetPrivateProfileString(u"S", u"k", u"", 259, kFile), u"\u4E2D\u6587");
  // The write has to use the file's own encoding; a line added in single bytes would not read
  // back.
  ASSERT_TRUE(platform::WritePrivateProfileString(u"S", u"n", u"\u00E9", kFile));
  EXPECT_EQ(platform::GetPrivateProfileString(u"S", u"n", u"", 259, kFile), u"\u00E9");
  EXPECT_EQ(Bytes().substr(0, 2), "\xFF\xFE");  // a Unicode file stays one
}

TEST_F(PrivateProfile, WritesChangeOnlyTheirOwnLine) {
  // A replaced line takes the caller's spelling of the key, while the section header keeps its
  // own. A new key goes after the last line with text in its section, before the blank line that
  // separates the next one. Bytes that are no valid text are carried over untouched. A file whose
  // last line has no end gets one before the addition, and after [a] alone the new line again
  // stays without one.
  const struct {
    const char* name;
    std::string before;
    std::u16string section, key, value;
    std::string after;
  } cases[] = {
      {"new file", "", u"Prog.exe", u"logid", u"1", "[Prog.exe]\r\nlogid=1\r\n"},
      {"replaced", "[a]\r\nlogid=41\r\nx=1\r\n", u"A", u"LOGID", u"42", "[a]\r\nLOGID=42\r\nx=1\r\n"},
      {"added to its section", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", u"a", u"k", u"v",
       "[a]\r\nx=1\r\nk=v\r\n\r\n[b]\r\ny=2\r\n"},
      {"new section after a last line without its end", "[a]\r\nx=\xFF\xFE raw", u"b", u"k", u"v",
       "[a]\r\nx=\xFF\xFE raw\r\n[b]\r\nk=v\r\n"},
      {"section header last", "[a]", u"a", u"k", u"v", "[a]\r\nk=v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without a file; an empty before means that the write has to create it.
    std::filesystem::remove(Host());
    if (!c.before.empty()) Write(c.before);
    ASSERT_TRUE(platform::WritePrivateProfileString(c.section, c.key, c.value, kFile));
    EXPECT_EQ(Bytes(), c.after);
  }
  EXPECT_FALSE(platform::WritePrivateProfileString(u"a", u"k", u"v", u"C:\\no such folder\\x.ini"));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound);
}

TEST_F(PrivateProfile, WritersInTwoProcessesKeepEachOthersKeys) {
  constexpr int kWrites = 150;
  // One signal for each child, sent only after both are forked, so that the two loops overlap
  // instead of running one after the other.
  testing_support::Signal go_a, go_b;
  const auto writer = [&](const char16_t* section, testing_support::Signal& go) {
    return testing_support::ForkChild([=, &go] {
      go.Wait();
      // Both processes rewrite the same file, each its own section. A writer that read the file
      // before the other's change and wrote it back afterwards would undo that change.
      for (int i = 1; i <= kWrites; ++i) {
        const std::string n = std::to_string(i);
        if (!platform::WritePrivateProfileString(section, u"logid", std::u16string(n.begin(), n.end()), kFile))
          return 1;
      }
      return 0;
    });
  };
  const pid_t a = writer(u"first.exe", go_a);
  const pid_t b = writer(u"second.exe", go_b);
  go_a.Notify();
  go_b.Notify();
  EXPECT_EQ(testing_support::WaitChild(a), 0);
  EXPECT_EQ(testing_support::WaitChild(b), 0);
  // Each side must end at its last number. A lower one, or an empty string, would mean that the
  // other process had put back an older state of the file.
  EXPECT_EQ(platform::GetPrivateProfileString(u"first.exe", u"logid", u"", 259, kFile), u"150");
  EXPECT_EQ(platform::GetPrivateProfileString(u"second.exe", u"logid", u"", 259, kFile), u"150");
}

}  // namespace
