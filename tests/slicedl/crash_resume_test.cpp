// kill -9 at random moments of a rate-limited download, restarted each time with --resume:
// the file ends byte-identical, the index is never torn, and each restart re-fetches no more
// than what arrived after the last flush.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/win_path.h"
#include "slicedl/index_file.h"
#include "tests/slicedl/support/range_server.h"
#include "tests/slicedl/support/test_files.h"
#include "tests/slicedl/support/tool_process.h"
#include "tests/support/test_root.h"

namespace {

using namespace std::chrono_literals;
using slicedl_test::SpawnProgram;

// Adds up the bytes that the slices of the index record as written. No index counts as 0, which
// covers a kill before the first one was written; an index that does not parse fails the test as
// torn.
int64_t KeptBytes(const std::filesystem::path& index) {
  if (!std::filesystem::exists(index)) return 0;
  slicedl::IndexRecord record;
  std::string error;
  EXPECT_EQ(slicedl::ParseIndex(slicedl_test::ReadText(index), record, error), slicedl::IndexParse::kOk)
      << "torn index: " << error;
  int64_t kept = 0;
  for (const auto& s : record.slices) kept += s.capacity;
  return kept;
}

TEST(CrashResume, KillNineLoopEndsByteIdentical) {
  // Four connections at 1500000 bytes a second need about 4.2 seconds for these 25165824 bytes.
  // Five kills at 750 ms on average use up about 3.75 seconds of that, so more kills or a higher
  // rate call for a larger file.
  constexpr int64_t kSize = 24 << 20;
  constexpr int kSlices = 4;
  constexpr int64_t kRate = 1500000;  // per connection
  constexpr int kFlushMs = 200;
  constexpr int kKills = 5;
  const auto dir = testing_support::MakeTempDir("crash");
  const auto source = dir / "source.bin";
  slicedl_test::WriteRandomFile(source, kSize, 11);
  slicedl_test::RangeServer server;
  server.AddFile("/f", source);
  server.faults().rate_per_connection = kRate;
  const auto target = dir / "out" / "f.bin";
  std::filesystem::create_directories(target.parent_path());
  const auto index = dir / "out" / "f.bin.sliceindex";
  const std::string tool = slicedl_test::SlicedlGet();
  const std::vector<std::string> args = {tool,         server.Url("/f"), target.string(), "--threads",
                                         std::to_string(kSlices), "--resume", "--flush-ms", std::to_string(kFlushMs)};

  // The fixed seed repeats the same series of kill moments on every run with the same standard
  // library, which helps to reproduce a failure.
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> moment(300, 1200);
  int64_t wasted = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const int64_t kept_before = KeptBytes(index);
    const int64_t sent_before = server.bytes_sent();
    const pid_t pid = SpawnProgram(args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "finished before its kill: the file is too small for the rate";
    // The server may still be finishing the killed client's connections. Reading its counter
    // before they end would charge their last bytes to the next round.
    server.WaitIdle();
    const int64_t kept_after = KeptBytes(index);
    ASSERT_GE(kept_after, kept_before) << "a restart lost what the index had kept";
    // Bytes sent minus the growth of the index is what has to be fetched again: 3000000 sent with
    // 2400000 newly recorded adds 600000.
    wasted += (server.bytes_sent() - sent_before) - (kept_after - kept_before);
  }
  const int64_t sent_before = server.bytes_sent();
  // This has to be read before the last run, because a finished download removes its index.
  const int64_t kept = KeptBytes(index);
  const pid_t pid = SpawnProgram(args);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(server.bytes_sent() - sent_before, kSize - kept) << "the last run fetched only what was missing";
  EXPECT_TRUE(slicedl_test::SameFiles(target, source));
  EXPECT_FALSE(std::filesystem::exists(index));
  // Per kill, at most one flush interval's worth per slice arrived unrecorded (plus the bytes
  // still in flight on loopback).
  const int64_t per_kill = kSlices * (kRate * kFlushMs / 1000 + kRate / 5);
  RecordProperty("refetched_bytes", std::to_string(wasted));
  // Each slice may lose 300000 bytes to the flush interval and 300000 in flight, so four slices
  // allow 2400000 per kill and five kills 12000000 in all.
  EXPECT_LE(wasted, kKills * per_kill);
}

}  // namespace
