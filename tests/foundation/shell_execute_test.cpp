// Starting programs, URLs and documents through the shell helpers, and capturing a command's output.
#include "foundation/shell_execute.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <map>

#include "foundation/command_line.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "foundation/url_protocol.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "tests/support/test_child.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PlaceTestChild;

// Starts a test child through RunShellExecute and checks both the returned code and the arguments
// the child received. Place puts the child at the host path of kProgram with a job that says how
// it behaves. The child leaves its arguments as JSON in args_file_, and ChildArgs reads them back.
// A test therefore calls Place first, and waits for the child before it calls ChildArgs. The URL
// and document tests add registry entries that lead to the same program.
class ShellExecuteTest : public ::testing::Test {
 protected:
  // A Windows path in the sandbox, and its host file.
  static constexpr char16_t kProgram[] = u"C:\\Program Files\\Velmora\\Setup.exe";
  fs::path host_ = *platform::ToHostPath(kProgram);
  fs::path args_file_ = testing_support::MakeTempDir("shell") / "args.json";

  void Place(nlohmann::json job) {
    // Place({}) passes a null JSON value, and this first indexed write turns it into an object, so
    // an empty job works as well as a filled one.
    job["args_out"] = args_file_.string();
    PlaceTestChild(host_, job);
  }
  std::vector<std::string> ChildArgs() const {
    std::ifstream in(args_file_);
    return nlohmann::json::parse(in).get<std::vector<std::string>>();
  }
};

TEST_F(ShellExecuteTest, WaitingGivesTheExitCodeAndNotWaitingZero) {
  Place({{"exit", 3}});
  EXPECT_EQ(RunShellExecute(kProgram, u"", true, u"", kSwShowNormal), 3u);
  // The child still exits with 3, but a caller that does not wait gets 0, which here means only
  // that the start succeeded.
  EXPECT_EQ(RunShellExecute(kProgram, u"", false, u"", kSwShowNormal), 0u);
  Place({{"signal", SIGKILL}});
  // A killed child has no exit code of its own; the test asks only that the result cannot be taken
  // for success.
  EXPECT_NE(RunShellExecute(kProgram, u"", true, u"", kSwShowNormal), 0u);
}

TEST_F(ShellExecuteTest, MissingFilesGiveFileNotFound) {
  // With the folder in place, only the file of the first path is missing; the second path lacks
  // its folder too, and both must give the same error.
  fs::create_directories(host_.parent_path());
  for (bool wait : {true, false}) {
    EXPECT_EQ(RunShellExecute(u"C:\\Program Files\\Velmora\\Missing.exe", u"", wait, u"", kSwShowNormal),
              platform::kErrorFileNotFound);
    EXPECT_EQ(RunShellExecute(u"C:\\nothing\\here.txt", u"", wait, u"", kSwShowNormal), platform::kErrorFileNotFound);
  }
}

TEST_F(ShellExecuteTest, TheChildSeesTheBuiltCommandLineAsItsArguments) {
  Place({});
  const std::map<std::string, std::string> options = {
      {"blank", "D:\\Velmora Games"}, {"empty", ""},           {"quote", "say \"hi\" \\\"x\\\""},
      {"tail", "C:\\dir\\"},           {"unicode", "星匣 游戏"}, {"url", "velmora://app/x?a=1&b=%20"},
  };
  ASSERT_EQ(RunShellExecute(kProgram, BuildCommandLine(options), true, u"", kSwShowNormal), 0u);
  std::vector<std::string> expected;
  for (const auto& [name, value] : options) {
    expected.push_back("--" + name);
    expected.push_back(value);
  }
  EXPECT_EQ(ChildArgs(), expected);
}

TEST_F(ShellExecuteTest, AUrlRunsItsRegisteredHandlerWithTheUrlAsOneArgument) {
  Place({});
  ASSERT_TRUE(RegisterUrlProtocol(u"velmora", u"Velmora class", kProgram));
  // The second URL finds the handler although its scheme is in upper case, and its quote, blanks
  // and shell characters must stay inside one argument.
  for (const std::u16string url : {u"velmora://x?y=1", u"VELMORA://a b\";rm -rf ~;$(id)&x=`y`"}) {
    ASSERT_EQ(RunShellExecute(url, u"", true, u"", kSwShowNormal), 0u);
    EXPECT_EQ(ChildArgs(), std::vector<std::string>{WideToUtf8(url)});
  }
  EXPECT_EQ(RunShellExecute(u"unknown-scheme://x", u"", true, u"", kSwShowNormal), platform::kErrorNoAssociation);
}

TEST_F(ShellExecuteTest, ADocumentOpensWithItsFileTypesCommand) {
  Place({});
  ASSERT_TRUE(RegWriteString(RegRoot::kClassesRoot, u".vlog", u"", u"Velmora.Log"));
  ASSERT_TRUE(RegWriteString(RegRoot::kClassesRoot, u"Velmora.Log\\shell\\open\\command", u"",
                             u"\"C:\\Program Files\\Velmora\\Setup.exe\" --view \"%1\""));
  // The document has to exist, or the result would be the file-not-found error. The quotes around
  // %1 in the command keep the blank in its name from splitting the argument.
  const fs::path doc = *platform::ToHostPath(u"C:\\logs\\a b.vlog");
  fs::create_directories(doc.parent_path());
  std::ofstream(doc) << "x";
  ASSERT_EQ(RunShellExecute(u"c:\\logs\\a b.vlog", u"", true, u"", kSwShowNormal), 0u);
  // The path was given with a lower-case drive letter, and the program receives it with an
  // upper-case one.
  EXPECT_EQ(ChildArgs(), (std::vector<std::string>{"--view", "C:\\logs\\a b.vlog"}));
}

TEST(RunCommandCapture, FindsTheProgramAsWindowsDoesAndReturnsAllItPrinted) {
  PlaceTestChild(*platform::ToHostPath(u"C:\\Windows\\System32\\wmic.exe"), {{"stdout_bytes", 5000}, {"stderr_text", "!"}});
  // The command names the program without folder or extension, and it still has to be found as
  // wmic.exe in System32.
  const std::string out = RunCommandCapture("wmic BaseBoard get Manufacturer");
  // 5000 bytes from standard output plus the one "!" from standard error: both streams end up in
  // the same string.
  ASSERT_EQ(out.size(), 5001u);
  EXPECT_EQ(out.substr(0, 3), "abc");
  EXPECT_EQ(out.back(), '!');
  // A program that cannot be found gives an empty string, the same as one that prints nothing.
  EXPECT_EQ(RunCommandCapture("no-such-tool /x"), "");
}

}  // namespace
