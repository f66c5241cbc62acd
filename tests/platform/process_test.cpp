// Starting, waiting for, ending and finding processes of the sandbox machine.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "platform/machine_root.h"
#include "platform/process_list.h"
#include "platform/win32_error.h"
#include "tests/support/test_child.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PlaceTestChild;

// These tests start real child processes from temporary folders and check what
// platform::SpawnProcess, Process and RunAndCapture report about them. The fixture's Start writes
// a child program with a JSON job and spawns it, and the test then waits, reads the exit code,
// ends it or searches for it by exe name. Exit codes and start errors are expected in Windows
// terms, although the signals, scripts and permissions behind them are POSIX ones. Children with
// an endless job have to be terminated by the test that started them.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProcessTest : public ::testing::Test {
 protected:
  fs::path dir_ = testing_support::MakeTempDir("process");

  // Uses EXPECT_ because gtest's ASSERT_ macros return void and can't stand in a function that
  // returns a Process.
  platform::Process Start(const std::string& name, const nlohmann::json& job, std::vector<std::string> args = {}) {
    PlaceTestChild(dir_ / name, job);
    platform::SpawnResult r = platform::SpawnProcess({dir_ / name, std::move(args), std::nullopt});
    EXPECT_EQ(r.error, 0u);
    EXPECT_TRUE(r.process.has_value());
    return std::move(*r.process);
  }
};

TEST_F(ProcessTest, ExitCodesOfEndedChildren) {
  // A plain exit passes its code through: 3 stays 3. A child ended by a signal has no exit code in
  // POSIX, so each signal here must map to a fixed non-zero one.
  const struct {
    nlohmann::json job;
    uint32_t code;
  } cases[] = {
      {{{"exit", 3}}, 3},
      {{{"exit", 0}}, 0},
      {{{"signal", SIGSEGV}}, 0xC0000005u},
      {{{"signal", SIGABRT}}, 0xC0000409u},
      {{{"signal", SIGTERM}}, 1u},  // a kill never reads as success
  };
  for (const auto& c : cases) {
    platform::Process p = Start("Setup.exe", c.job);
    // ExitCode is read after Wait, since a running child reports kStillActive instead.
    ASSERT_TRUE(p.Wait());
    EXPECT_EQ(p.ExitCode(), c.code) << c.job.dump();
  }
}

TEST_F(ProcessTest, PassesArgumentsVerbatimAndTheWorkingFolder) {
  // Blanks, quotes, a trailing backslash and an empty argument are what joining into one command
  // line and splitting again would damage.
  const std::vector<std::string> args = {"--a", "with blank", "quote\"s", "back\\slash\\", "", "星匣"};
  PlaceTestChild(dir_ / "Setup.exe", {{"args_out", (dir_ / "args.json").string()}, {"cwd_out", (dir_ / "cwd").string()}});
  const fs::path work = testing_support::MakeTempDir("work");
  platform::SpawnResult r = platform::SpawnProcess({dir_ / "Setup.exe", args, work});
  ASSERT_TRUE(r.process);
  // The child writes both files, so they are complete only once it has ended.
  ASSERT_TRUE(r.process->Wait());
  EXPECT_EQ(nlohmann::json::parse(ReadFile(dir_ / "args.json")).get<std::vector<std::string>>(), args);
  EXPECT_EQ(fs::path(ReadFile(dir_ / "cwd")), work);
}

TEST_F(ProcessTest, StartFailuresGiveWin32Codes) {
  std::ofstream(dir_ / "notes.exe") << "just text";
  // With the run bit set, the refusal must come from the contents, which are neither a binary nor
  // a script with an interpreter line.
  fs::permissions(dir_ / "notes.exe", fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(dir_ / "plain.exe") << "#!/bin/sh\nexit 0\n";  // no run bit
  // A missing file and a missing parent folder give different codes. In the last row the program
  // exists, so the error can only come from the working folder.
  const struct {
    fs::path program;
    std::optional<fs::path> folder;
    uint32_t error;
  } cases[] = {
      {dir_ / "missing.exe", std::nullopt, platform::kErrorFileNotFound},
      {dir_ / "no-such-folder" / "x.exe", std::nullopt, platform::kErrorPathNotFound},
      {dir_ / "plain.exe", std::nullopt, platform::kErrorAccessDenied},
      {dir_ / "notes.exe", std::nullopt, platform::kErrorBadExeFormat},
      {"/bin/true", dir_ / "no-such-folder", platform::kErrorDirectory},
  };
  for (const auto& c : cases) {
    platform::SpawnResult r = platform::SpawnProcess({c.program, {}, c.folder});
    EXPECT_FALSE(r.process) << c.program;
    EXPECT_EQ(r.error, c.error) << c.program;
  }
}

TEST_F(ProcessTest, WaitTimesOutAndTerminateEnds) {
  platform::Process p = Start("Sleeper.exe", {{"sleep_ms", -1}});
  EXPECT_FALSE(p.Wait(std::chrono::milliseconds(50)));
  EXPECT_EQ(p.ExitCode(), platform::kStillActive);
  ASSERT_TRUE(p.Terminate());
  // Terminate only asks for the end; the exit code is settled once Wait returns.
  ASSERT_TRUE(p.Wait());
  EXPECT_EQ(p.ExitCode(), 1u);
}

TEST_F(ProcessTest, CapturesBothStreamsWhole) {
  // 70000 bytes exceed the 65536 a Linux pipe holds by default, so the child would block if its
  // output were read only after it ended.
  PlaceTestChild(dir_ / "Talker.exe", {{"stdout_bytes", 70000}, {"stderr_text", "-err"}});
  const std::optional<std::string> out = platform::RunAndCapture({dir_ / "Talker.exe", {}, std::nullopt});
  ASSERT_TRUE(out);
  // 70000 bytes from stdout plus the 4 of "-err".
  ASSERT_EQ(out->size(), 70004u);
  for (size_t i = 0; i < 70000; ++i) ASSERT_EQ((*out)[i], static_cast<char>('a' + i % 26)) << i;
  EXPECT_EQ(out->substr(70000), "-err");
  EXPECT_FALSE(platform::RunAndCapture({dir_ / "missing.exe", {}, std::nullopt}));
}

TEST_F(ProcessTest, FindsByExeNameOnlyUnderTheSameRoot) {
  platform::Process mine = Start("VelmoraStore.exe", {{"sleep_ms", -1}});
  const fs::path other_dir = testing_support::MakeTempDir("other");
  std::optional<platform::Process> theirs;
  {
    // The second child starts while another machine root is in force. The old root returns at the
    // closing brace, so the two processes share an exe name and differ in their root.
    testing_support::ScopedMachineRoot other_root;
    PlaceTestChild(other_dir / "VelmoraStore.exe", {{"sleep_ms", -1}});
    theirs = platform::SpawnProcess({other_dir / "VelmoraStore.exe", {}, std::nullopt}).process;
    ASSERT_TRUE(theirs);
  }
  EXPECT_EQ(platform::FindProcessesByExeName(u"velmorastore.EXE"), std::vector<uint32_t>{mine.id()});
  EXPECT_TRUE(platform::FindProcessesByExeName(u"VelmoraStore").empty());

  std::optional<platform::Process> opened = platform::Process::Open(mine.id());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->Terminate());
  EXPECT_TRUE(opened->Wait(std::chrono::seconds(10)));
  // The end was requested through the second handle, and the one that started the child must see
  // it too.
  ASSERT_TRUE(mine.Wait());
  EXPECT_TRUE(platform::FindProcessesByExeName(u"VelmoraStore.exe").empty());
  // The search can't reach this child from here, so its own handle ends it.
  theirs->Terminate();
}

TEST_F(ProcessTest, FindsScriptsByTheirOwnName) {
  const fs::path script = dir_ / "VelmoraStoreClient.exe";
  // The shell itself blocks opening a FIFO nobody writes: no grandchild outlives the test.
  ASSERT_EQ(::mkfifo((dir_ / "never.fifo").c_str(), 0600), 0);
  // The running image is the shell, so the search has to know the process by its script's name.
  std::ofstream(script) << "#!/bin/sh\nread x < '" << (dir_ / "never.fifo").string() << "'\n";
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
  platform::SpawnResult r = platform::SpawnProcess({script, {}, std::nullopt});
  ASSERT_TRUE(r.process);
  std::vector<uint32_t> found;
  // At most 200 tries with 10 ms between them, about two seconds.
  for (int i = 0; i < 200 && found.empty(); ++i) {  // until the kernel has run the interpreter
    found = platform::FindProcessesByExeName(u"VELMORASTORECLIENT.EXE");
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(found, std::vector<uint32_t>{r.process->id()});
  r.process->Terminate();
}

}  // namespace
