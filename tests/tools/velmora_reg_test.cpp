// velmora-reg run as a program against the test's machine root, beside the registry helpers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "platform/win32_error.h"
#include "tests/support/test_root.h"

namespace {

using testing_support::BuildDir;

// Tests the registry tool from both sides of the store: one side is the tool in a child process,
// the other the registry helpers and raw key reads in this process. Reg builds a quoted shell
// command, feeds standard input from a file and returns exit code, output and error text apart
// from one another. Most tests write on one side and check on the other, so they also depend on
// both processes using the same machine root. Names are deliberately given in differing case, and
// read fallbacks differ from what was stored, so that a missing value can't pass for a kept one.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& s) {
  // A single quote can't stand inside single quotes, so a'b becomes 'a'\''b'. Backslashes, % and #
  // reach the tool as written.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A file that can't be opened reads as an empty string.
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs velmora-reg with the arguments, `input` on its stdin and `env` before it.
Result Reg(const std::vector<std::string>& args, const std::string& input = "", const std::string& env = "") {
  // A fresh folder for each run, so output from an earlier run can't be taken for this one's.
  // Files are used because popen would carry only one of the two output streams.
  const auto dir = testing_support::MakeTempDir("reg-run");
  // With the default empty `input` the tool meets end of file at once, so a question it asks goes
  // unanswered instead of waiting on the terminal.
  std::ofstream(dir / "in") << input;
  // `env` is placed before the program unquoted, so that the shell reads it as assignments;
  // callers quote the values themselves.
  std::string command = env + " " + Quoted((BuildDir() / "bin" / "velmora-reg").string());
  for (const std::string& a : args) command += " " + Quoted(a);
  command += " <" + Quoted((dir / "in").string()) + " >" + Quoted((dir / "out").string()) + " 2>" +
             Quoted((dir / "err").string());
  Result r;
  const int status = std::system(command.c_str());
  // A program ended by a signal gives -1, which no test expects, so a crash can't pass for the
  // tool's refusal code 1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(dir / "out");
  r.err = Slurp(dir / "err");
  return r;
}

// Reads type and bytes as stored, past the typed helpers, which would hide terminators and byte
// order. When the key won't open the value isn't queried; either failure sets the type to
// 0xFFFFFFFF, which matches no expected type.
std::vector<uint8_t> Raw(RegRoot root, std::u16string_view key, std::u16string_view name, uint32_t* type) {
  platform::RegistryKey k;
  std::vector<uint8_t> bytes;
  if (platform::RegistryKey::Hive(root).OpenSubKey(key, platform::kKeyRead, &k) != platform::kErrorSuccess ||
      k.QueryValue(name, type, &bytes) != platform::kErrorSuccess)
    *type = 0xFFFFFFFF;
  return bytes;
}

TEST(VelmoraReg, QueryShowsWhatTheHelpersWroteWhateverTheCase) {
  // Written with one spelling and queried below with others: the key path comes back in the case
  // it was created with.
  ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, u"SOFTWARE\\Halvorn\\Velmora", u"InstallPath",
                             u"C:\\Program Files\\Halvorn\\Velmora"));
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, u"SOFTWARE\\Halvorn\\Velmora", u"ChannelId", 80000));
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, u"SOFTWARE\\Halvorn\\Velmora\\Velmora", u"Version", 1));

  const Result all = Reg({"query", "hklm\\software\\HALVORN\\velmora"});
  EXPECT_EQ(all.code, 0) << all.err;
  // 80000 is 0x13880 (65536 + 12288 + 2048 + 128). The subkey is listed by its path alone; its
  // Version value must not appear without /s.
  EXPECT_EQ(all.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Velmora\n"
            "    InstallPath    REG_SZ    C:\\Program Files\\Halvorn\\Velmora\n"
            "    ChannelId    REG_QWORD    0x13880\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Velmora\\Velmora\n");

  const Result one = Reg({"query", "HKEY_LOCAL_MACHINE\\Software\\Halvorn\\Velmora", "/v", "channelid"});
  EXPECT_EQ(one.code, 0) << one.err;
  // With /v the key path is printed as stored, but the value name as it was typed: "channelid",
  // not "ChannelId".
  EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Velmora\n    channelid    REG_QWORD    0x13880\n\n");

  const Result deep = Reg({"query", "HKLM\\SOFTWARE\\Halvorn", "/s"});
  EXPECT_EQ(deep.code, 0) << deep.err;
  // /s prints a heading for a key without values too, as for Halvorn here, and shows the nested
  // Version that the plain query left out.
  EXPECT_EQ(deep.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\n"
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Velmora\n"
            "    InstallPath    REG_SZ    C:\\Program Files\\Halvorn\\Velmora\n"
            "    ChannelId    REG_QWORD    0x13880\n"
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Velmora\\Velmora\n"
            "    Version    REG_QWORD    0x1\n");
}

TEST(VelmoraReg, AddStoresEachTypeAsWindowsDoes) {
  const struct {
    // The first element is /v or /ve. After /v the second is the value's name, which the loop uses
    // for reading back; after /ve it is already the next switch.
    std::vector<std::string> args;
    uint32_t type;
    // Strings are UTF-16, low byte first, with a two-byte terminator: "Ab" takes 6 bytes. A
    // multi-string ends each part with a terminator and the list with one more, so "a" and "bc"
    // take 4 + 6 + 2 = 12 bytes. Numbers are low byte first too: 0x12345678 is stored as 78 56 34
    // 12.
    std::vector<uint8_t> bytes;
    // What query prints, which need not be what was typed: 00fF10 comes back as 00FF10, x#y as
    // x\0y with the standard separator, and the largest 64-bit number in hexadecimal.
    std::string shown;
  } cases[] = {
      {{"/v", "sz", "/d", "Ab"}, platform::kRegSz, {'A', 0, 'b', 0, 0, 0}, "Ab"},
      {{"/v", "none-given"}, platform::kRegSz, {0, 0}, ""},
      {{"/v", "ex", "/t", "reg_expand_sz", "/d", "%TEMP%"}, platform::kRegExpandSz,
       {'%', 0, 'T', 0, 'E', 0, 'M', 0, 'P', 0, '%', 0, 0, 0}, "%TEMP%"},
      {{"/v", "multi", "/t", "REG_MULTI_SZ", "/d", "a\\0bc"}, platform::kRegMultiSz,
       {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}, "a\\0bc"},
      {{"/v", "sep", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "x#y"}, platform::kRegMultiSz,
       {'x', 0, 0, 0, 'y', 0, 0, 0, 0, 0}, "x\\0y"},
      {{"/v", "bin", "/t", "REG_BINARY", "/d", "00fF10"}, platform::kRegBinary, {0, 0xFF, 0x10}, "00FF10"},
      {{"/v", "dw", "/t", "REG_DWORD", "/d", "0x12345678"}, platform::kRegDword, {0x78, 0x56, 0x34, 0x12}, "0x12345678"},
      {{"/v", "qw", "/t", "REG_QWORD", "/d", "18446744073709551615"}, platform::kRegQword,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "0xffffffffffffffff"},
      {{"/ve", "/d", "default"}, platform::kRegSz, {'d', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't', 0, 0, 0},
       "default"},
  };
  // The cases share one key but have different names, so none of them runs into the overwrite
  // question, which would go unanswered here.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"add", "HKCU\\Software\\Types"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Reg(args);
    ASSERT_EQ(r.code, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, "The operation completed successfully.\n");
    // The default value has the empty name in the store; the tool shows it as "(Default)" below.
    const std::u16string name = c.args[0] == "/ve" ? u"" : Utf8ToWide(c.args[1]);
    uint32_t type = 0;
    EXPECT_EQ(Raw(RegRoot::kCurrentUser, u"Software\\Types", name, &type), c.bytes) << c.args[1];
    EXPECT_EQ(type, c.type) << c.args[1];
    const Result shown = Reg(c.args[0] == "/ve" ? std::vector<std::string>{"query", "HKCU\\Software\\Types", "/ve"}
                                                : std::vector<std::string>{"query", "HKCU\\Software\\Types", "/v", c.args[1]});
    // The four blanks on both sides make this a match of the whole name column, not of part of a
    // longer name.
    EXPECT_NE(shown.out.find("    " + (name.empty() ? std::string("(Default)") : c.args[1]) + "    "),
              std::string::npos);
    // Anchored at the end of the output, so extra text after the data fails. For "none-given" the
    // data column is empty and the line ends in its four blanks.
    EXPECT_TRUE(shown.out.ends_with("    " + c.shown + "\n\n")) << shown.out;
  }
}

TEST(VelmoraReg, OverwritesOnlyWhenToldOrAnsweredYes) {
  // The value doesn't exist yet, so this add goes through without a question and without /f.
  ASSERT_EQ(Reg({"add", "HKCU\\Software\\Ask", "/v", "v", "/d", "one"}).code, 0);
  // "V" finds the existing "v", and the question repeats the name as typed. Declining gives exit
  // code 1, and the read below shows that the old data stayed.
  const Result declined = Reg({"add", "HKCU\\Software\\Ask", "/v", "V", "/d", "two"}, "no\n");
  EXPECT_EQ(declined.code, 1);
  EXPECT_NE(declined.out.find("Value V exists, overwrite(Yes/No)?"), std::string::npos) << declined.out;
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, u"Software\\Ask", u"v", u""), u"one");
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Ask", "/v", "V", "/d", "two"}, "yes\n").code, 0);
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, u"Software\\Ask", u"v", u""), u"two");
  // /f skips the question; standard input is empty here, so asking would have failed the add.
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Ask", "/v", "v", "/d", "three", "/f"}).code, 0);
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, u"Software\\Ask", u"v", u""), u"three");
  // Without /f and without an answer nothing is deleted either.
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Ask"}).code, 1);
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, u"Software\\Ask", u"v", u""), u"three");
}

TEST(VelmoraReg, RefusesBadKeysTypesAndDataWithAMessage) {
  const struct {
    std::vector<std::string> args;
    // A part of the expected error text, looked for anywhere in standard error. The data cases sit
    // at the edges: 4294967296 is 2^32, one more than a REG_DWORD holds, "abc" has an odd number
    // of hex digits, and "a\0\0b" has an empty string between its separators, which would end a
    // multi-string early.
    std::string message;
  } cases[] = {
      {{"query", "HKU\\Software"}, "ERROR: Invalid key name"},
      {{"query", "\\\\host\\HKLM\\Software"}, "Remote registries are not supported"},
      {{"query", "HKLM\\SOFTWARE\\Missing"}, "unable to find the specified registry key or value"},
      {{"query", "HKLM\\SOFTWARE", "/v", "Missing"}, "unable to find the specified registry key or value"},
      {{"query", "HKLM\\SOFTWARE\\\\x"}, "ERROR: Invalid key name."},
      {{"add", "HKCU\\Software\\Bad", "/v", "x", "/t", "REG_WORD"}, "ERROR: Invalid type 'REG_WORD'"},
      {{"add", "HKCU\\Software\\Bad", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "Invalid REG_DWORD data"},
      {{"add", "HKCU\\Software\\Bad", "/v", "x", "/t", "REG_DWORD", "/d", "-1"}, "Invalid REG_DWORD data"},
      {{"add", "HKCU\\Software\\Bad", "/v", "x", "/t", "REG_QWORD", "/d", "12z"}, "Invalid REG_QWORD data"},
      {{"add", "HKCU\\Software\\Bad", "/v", "x", "/t", "REG_BINARY", "/d", "abc"}, "Invalid REG_BINARY data"},
      {{"add", "HKCU\\Software\\Bad", "/v", "x", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"}, "empty string"},
      {{"add", "HKCU\\Software\\Bad", "/v", "x", "/s", "#"}, "/s takes one character"},
      {{"add", "HKCU\\Software\\Bad", "/v"}, "/v needs a value"},
      {{"add", "HKCU\\Software\\Bad", "/x"}, "not a switch of add"},
      {{"delete", "HKLM", "/f"}, "Access is denied"},
      {{"delete", "HKCR\\", "/f"}, "Access is denied"},
      {{"delete", "HKCU\\Software\\Missing", "/f"}, "unable to find"},
      {{"rename", "HKCU\\Software"}, "unknown command"},
  };
  for (const auto& c : cases) {
    const Result r = Reg(c.args);
    // Wrong usage, a missing key and denied access share exit code 1; the message is what tells
    // them apart.
    EXPECT_EQ(r.code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
  }
  // Bad data is found before the key would be made.
  platform::RegistryKey key;
  // The add cases above all name this one key, so a single check covers them. File-not-found is
  // asked for rather than any failure, so that an open refused for another reason doesn't count as
  // absent.
  EXPECT_EQ(platform::RegistryKey::Hive(RegRoot::kCurrentUser).OpenSubKey(u"Software\\Bad", platform::kKeyRead, &key),
            platform::kErrorFileNotFound);
}

TEST(VelmoraReg, DeletesValuesAndWholeKeys) {
  // Two branches, one of them two levels deep, so that deleting the parent later has a real tree
  // to remove.
  for (auto key : {u"Software\\Del\\a\\b", u"Software\\Del\\c"}) ASSERT_TRUE(RegWriteQword(RegRoot::kCurrentUser, key, u"n", 1));
  ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, u"Software\\Del", u"", u"default"));
  // "keep" is the control: it must outlast the removal of its neighbour and of the default value.
  ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, u"Software\\Del", u"keep", u"k"));
  ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, u"Software\\Del", u"drop", u"d"));

  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Del", "/v", "DROP", "/f"}).code, 0);
  // Without /f the deletion asks first, and a bare "y" is enough for yes.
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Del", "/ve"}, "y\n").code, 0);
  // "gone" is the fallback returned for an absent value and differs from all data written here.
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, u"Software\\Del", u"drop", u"gone"), u"gone");
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, u"Software\\Del", u"", u"gone"), u"gone");
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, u"Software\\Del", u"keep", u"gone"), u"k");
  // /va clears the values of the key. The read falls back to 0, which can't be the 1 stored at the
  // start.
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Del\\c", "/va", "/f"}).code, 0);
  EXPECT_EQ(RegReadQword(RegRoot::kCurrentUser, u"Software\\Del\\c", u"n", 0), 0u);

  EXPECT_EQ(Reg({"delete", "hkcu\\software\\del", "/f"}).code, 0);
  // Asks for the deepest key, which disappears only if the deletion went down through the subkeys.
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\Del\\a\\b"}).code, 1);
}

TEST(VelmoraReg, ExportsTheTreeAsJson) {
  // Writing three levels down also creates "shell" and "open", which have no values of their own
  // and must still appear in the export with empty lists.
  ASSERT_TRUE(RegWriteString(RegRoot::kClassesRoot, u"velmora\\shell\\open\\command", u"", u"\"S.exe\" \"%1\""));
  ASSERT_TRUE(RegWriteQword(RegRoot::kClassesRoot, u"velmora", u"n", 5));
  // Added by the tool, so that the export meets a binary value beside the string and the number.
  ASSERT_EQ(Reg({"add", "HKCR\\velmora", "/v", "odd", "/t", "REG_BINARY", "/d", "0102"}).code, 0);
  const Result r = Reg({"export", "hkcr\\VELMORA"});
  ASSERT_EQ(r.code, 0) << r.err;
  // "data" is the readable form and "bytes" the stored one in hex: 5 becomes 0500000000000000. The
  // command is 12 characters plus a terminator, 13 units of 2 bytes, hence 52 hex digits.
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "key": "HKEY_CLASSES_ROOT\\velmora",
    "values": [
      {"name": "n", "type": "REG_QWORD", "data": 5, "bytes": "0500000000000000"},
      {"name": "odd", "type": "REG_BINARY", "data": "0102", "bytes": "0102"}],
    "subkeys": [{"key": "HKEY_CLASSES_ROOT\\velmora\\shell", "values": [], "subkeys": [
      {"key": "HKEY_CLASSES_ROOT\\velmora\\shell\\open", "values": [], "subkeys": [
        {"key": "HKEY_CLASSES_ROOT\\velmora\\shell\\open\\command", "subkeys": [], "values": [
          {"name": "", "type": "REG_SZ", "data": "\"S.exe\" \"%1\"",
           "bytes": "220053002E006500780065002200200022002500310022000000"}]}]}]}]
  })");
  // Compared after parsing, so spacing and the order of fields don't matter, while the order
  // within the value and subkey lists does.
  EXPECT_EQ(nlohmann::json::parse(r.out), expected);
}

// Nothing of a registry write lands outside the machine root: not in HOME, the XDG state
// folder or the temporary folder. Without VELMORA_MACHINE_ROOT the store is in the default root.
TEST(VelmoraReg, WritesNothingOutsideTheMachineRoot) {
  // One folder for each place a stray file could land, all empty at the start, so any entry found
  // later came from the tool.
  const auto base = testing_support::MakeTempDir("isolation");
  for (auto d : {"home", "xdg", "tmp", "root"}) std::filesystem::create_directories(base / d);
  // The three XDG variables set to nothing mask those of the tester's session. The assignments
  // affect the child process alone.
  const std::string env = "HOME=" + Quoted((base / "home").string()) + " XDG_STATE_HOME=" +
                          Quoted((base / "xdg").string()) + " TMPDIR=" + Quoted((base / "tmp").string()) +
                          " XDG_CONFIG_HOME= XDG_CACHE_HOME= XDG_DATA_HOME=";
  ASSERT_EQ(Reg({"add", "HKLM\\SOFTWARE\\Iso", "/v", "x", "/d", "y"}, "",
                env + " VELMORA_MACHINE_ROOT=" + Quoted((base / "root").string())).code, 0);
  EXPECT_TRUE(std::filesystem::exists(base / "root" / "registry.db"));
  for (auto d : {"home", "xdg", "tmp"}) EXPECT_TRUE(std::filesystem::is_empty(base / d)) << d;

  // The empty assignment overrides the root this test process may hand down and counts as none
  // given. The store then goes under the XDG state folder, which is therefore missing from the
  // emptiness check below. It is a new store, so adding the same value again raises no overwrite
  // question.
  ASSERT_EQ(Reg({"add", "HKLM\\SOFTWARE\\Iso", "/v", "x", "/d", "y"}, "", env + " VELMORA_MACHINE_ROOT=").code, 0);
  EXPECT_TRUE(std::filesystem::exists(base / "xdg" / "velmora" / "machine" / "registry.db"));
  for (auto d : {"home", "tmp"}) EXPECT_TRUE(std::filesystem::is_empty(base / d)) << d;
  // And the test's own root never saw either write.
  platform::RegistryKey key;
  // The first two stores belong to other roots, so the key must be unknown to the store this
  // process uses.
  EXPECT_EQ(platform::RegistryKey::Hive(RegRoot::kLocalMachine).OpenSubKey(u"SOFTWARE\\Iso", platform::kKeyRead, &key),
            platform::kErrorFileNotFound);
}

}  // namespace
