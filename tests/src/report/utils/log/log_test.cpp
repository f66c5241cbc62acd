// The reporting client's log, written by a program placed in the sandbox: its lines, its
// closing line at exit, its rotation past 8 MiB, and silence when it is off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/win_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a machine root of its own with a fresh copy of the peer, so no log carries over
// to another test. A test first calls Run, which returns after the peer has ended, and then reads
// the log through Log and Lines.
class ReportLog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = *platform::ToHostPath(u"C:\\Program Files\\Halvorn\\Peer");
    fs::create_directories(folder_);
    fs::copy_file(testing_support::BuildDir() / "tests" / "report" / "report_log_peer", folder_ / "peer.exe");
  }

  // Runs the peer with the job; its exit code.
  uint32_t Run(const nlohmann::json& job) {
    platform::SpawnRequest request;
    request.program = folder_ / "peer.exe";
    request.arguments = {job.dump()};
    auto process = platform::SpawnProcess(request).process;
    // 999 differs from the codes the peer's main returns, 0 and 2, so a failed start can be told
    // from a failed job.
    if (!process) return 999;
    // The log gets its closing line as the peer exits, so reading it before this wait has returned
    // could miss the end.
    process->Wait();
    return process->ExitCode();
  }

  fs::path Log() const { return folder_ / "pharil_report.log"; }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(testing_support::ReadFileBytes(Log()));
    // Splitting at the line feed leaves the carriage return on each line, which is why the
    // patterns in the tests end in "\r".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // As a member, the root is in force before SetUp maps the Windows folder to a host path, and it
  // is released only after the test body has finished.
  testing_support::ScopedMachineRoot root_;
  fs::path folder_;
};

TEST_F(ReportLog, LinesNameTheLevelFileFunctionAndLineAndEndAtExit) {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87 text";
  // The files cover both kinds of slash and a bare name, and each is expected to shrink to its
  // last part. Level 0 is expected to print as Info, just like level 1.
  const nlohmann::json statements = nlohmann::json::array({
      {{"level", 1}, {"file", "C:\\src\\report\\storage.cpp"}, {"function", "RequestStorage::Init"}, {"line", 12},
       {"message", "first"}},
      {{"level", 2}, {"file", "plain.cpp"}, {"function", "F"}, {"line", 7}, {"message", chinese}},
      {{"level", 3}, {"file", "/src/report/x.cpp"}, {"function", "G"}, {"line", 9}, {"message", ""}},
      {{"level", 0}, {"file", "z.cpp"}, {"function", "H"}, {"line", 1}, {"message", "zero"}},
  });
  ASSERT_EQ(0u, Run({{"statements", statements}}));
  const std::vector<std::string> lines = Lines();
  // Four statements plus the opening and the closing line make six.
  ASSERT_EQ(lines.size(), 6u) << testing_support::ReadFileBytes(Log());
  const std::string time = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})";
  const auto matches = [&](const std::string& line, const std::string& rest) {
    // regex_match has to cover the whole line, so stray text before the time or after the message
    // fails the test too.
    return std::regex_match(line, std::regex(time + R"( \[tid=\d+\])" + rest + "\r"));
  };
  EXPECT_TRUE(matches(lines[0], R"(\[Info\]\[log\.cpp:Pharil::Logger::Start@:\d+\] Start\.\.\.)")) << lines[0];
  EXPECT_TRUE(matches(lines[1], R"(\[Info\]\[storage\.cpp:RequestStorage::Init@:12\] first)")) << lines[1];
  EXPECT_TRUE(matches(lines[2], R"(\[Warn\]\[plain\.cpp:F@:7\] )" + chinese)) << lines[2];
  EXPECT_TRUE(matches(lines[3], R"(\[Error\]\[x\.cpp:G@:9\] )")) << lines[3];
  EXPECT_TRUE(matches(lines[4], R"(\[Info\]\[z\.cpp:H@:1\] zero)")) << lines[4];
  // Unlike the others, the closing line carries no thread id, level or place, so it cannot go
  // through the helper above.
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(time + " End\\.\\.\\.\r"))) << lines[5];
}

TEST_F(ReportLog, SwitchedOffItWritesNothingAndStartsNoThread) {
  const fs::path result = testing_support::MakeTempDir("log-off") / "threads";
  ASSERT_EQ(0u, Run({{"off", true},
                     {"statements", {{{"level", 1}, {"file", "a.cpp"}, {"function", "F"}, {"line", 1}, {"message", "x"}}}},
                     {"result", result.string()}}));
  EXPECT_FALSE(fs::exists(Log()));
  // The peer counts its own threads as its last step; 1 is the main thread alone, so no writer
  // thread was started.
  EXPECT_EQ(testing_support::ReadFileBytes(result), "1");
}

TEST_F(ReportLog, PastEightMebibytesTheFileMovesToItsBackup) {
  // A backup already in place makes the move replace a file; its text must be gone afterwards.
  std::ofstream(folder_ / "pharil_report.log.bak") << "older backup";
  // 9000 statements of 1000 characters are 9,000,000 bytes before any prefix, past the limit of
  // 8,388,608 but far from crossing it twice. The peer writes the "after" statement only once the
  // backup is larger than the limit, so that line belongs in the new file.
  ASSERT_EQ(0u, Run({{"filler", 9000}, {"after", "after the move"}}));
  const fs::path backup = folder_ / "pharil_report.log.bak";
  EXPECT_GT(fs::file_size(backup), 8u * 1024 * 1024);
  EXPECT_EQ(testing_support::ReadFileBytes(backup).find("older backup"), std::string::npos);
  // Filler the writer took after the batch that crossed the limit also lands in the new file.
  EXPECT_LT(fs::file_size(Log()), 8u * 1024 * 1024);
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  // Only the closing line may follow the statement, so it is looked for in the last place but one.
  EXPECT_NE(lines[lines.size() - 2].find("] after the move"), std::string::npos);
  EXPECT_NE(lines.back().find(" End..."), std::string::npos);
}

TEST_F(ReportLog, RequestsAreLoggedWithTheirTags) {
  ASSERT_EQ(0u, Run({{"requests", true}}));
  const std::string text = testing_support::ReadFileBytes(Log());
  // The same tail is expected after all three request tags, with report_count at 1 after the
  // single attempt. Each text is searched for separately, so the test does not fix their order.
  const std::string ids = ", event_code=probe, log_id=L1, event_time=1714972089010, report_count=1";
  for (const std::string& expected :
       {std::string("sdk init debug:true, db path:"), "Run_Request" + ids, "DoRequest_Failed" + ids,
        "Reponse_Empty_As_Success" + ids})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

}  // namespace
