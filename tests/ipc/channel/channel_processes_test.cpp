// Channels between processes: every size from 1 byte to 100 000 bytes exactly once and in order
// (with every chunk class exhausted once), 8 writer threads in 3 processes against one reader,
// mutex holders killed mid-way, and no object file left behind.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "ipc/channel/channel.h"
#include "ipc/channel/chunk_storage.h"
#include "ipc/channel/mutex.h"
#include "tests/ipc/channel/channel_fixture.h"
#include "tests/support/child_process.h"

namespace {

using channel_testing::ChannelTest;
using channel_testing::MatchesPattern;
using channel_testing::ObjectFiles;
using channel_testing::Pattern;
using channel_testing::WaitForReceivers;
using testing_support::ForkChild;
using testing_support::Signal;
using testing_support::WaitChild;

// 1 to 300 bytes one by one, then steps up to 100 000.
std::vector<size_t> ExchangeSizes() {
  std::vector<size_t> sizes;
  for (size_t s = 1; s <= 300; ++s) sizes.push_back(s);
  // The step grows with the size: 301, 335, 373, 415 and so on. The strict bound keeps 100 000 out
  // of the loop, so the push below adds it exactly once.
  for (size_t s = 301; s < 100000; s += 1 + s / 9) sizes.push_back(s);
  sizes.push_back(100000);
  return sizes;
}

// A time-out gives an empty buffer, whose size 0 differs from each size asked for here, so silence
// counts as a mismatch too.
bool rx_size_mismatch(conn::channel& ch, size_t size) { return ch.recv(5000).size() != size; }

class ChannelProcesses : public ChannelTest {};

TEST_F(ChannelProcesses, TwoProcessesExchangeEverySizeExactlyOnceInOrder) {
  const std::vector<size_t> sizes = ExchangeSizes();
  // The child can report only through its exit code, so each failed check returns its own number.
  // Both sides use the list built before the fork.
  const pid_t reader = ForkChild([&] {
    conn::channel rx("exchange", false, conn::receiver);
    if (!rx.connected()) return 2;
    for (uint32_t seq = 0; seq < sizes.size(); ++seq) {
      conn::buffer got = rx.recv(10000);
      // The position in the list also seeds the pattern, so a lost, repeated or swapped message
      // shows up at the first place where it breaks the order.
      if (got.size() != sizes[seq] || !MatchesPattern(got.data(), got.size(), 0, seq)) {
        std::fprintf(stderr, "message %u: got %zu bytes, wanted %zu\n", seq, got.size(), sizes[seq]);
        return 3;
      }
    }
    if (!rx.recv(100).empty()) return 4;  // nothing twice
    return rx.native()->rejoins == 0 ? 0 : 5;
  });
  conn::channel tx("exchange", false, conn::sender);
  // A send with no receiver registered fails at once, so the loop must not start before the reader
  // has joined.
  ASSERT_TRUE(WaitForReceivers(tx, 1));
  std::set<size_t> exhausted_classes;
  for (uint32_t seq = 0; seq < sizes.size(); ++seq) {
    const size_t size = sizes[seq];
    const auto msg = Pattern(0, seq, size);
    std::vector<int32_t> held;
    // The first message of every class travels with its class exhausted: cut into elements.
    if (size > 64 && exhausted_classes.insert(conn::chunk::chunk_size(size)).second) {
      // Takes chunks until the class refuses with a negative id. No earlier message used this
      // class, so all kChunks must be free. Sizes 65 to 1016 share the 1024-byte class; the next
      // size in the list, 1081, opens another.
      for (auto st = conn::chunk::acquire_storage(size, 1); st.id >= 0; st = conn::chunk::acquire_storage(size, 1))
        held.push_back(st.id);
      ASSERT_EQ(held.size(), conn::chunk::kChunks) << size;
    }
    // A cut message above 256 * 64 = 16384 bytes does not fit into the ring at once, so this send
    // needs the reader to drain it meanwhile.
    ASSERT_TRUE(tx.send(msg.data(), msg.size(), 10000)) << size;
    for (int32_t id : held) conn::chunk::release_storage(id, size);
  }
  EXPECT_EQ(WaitChild(reader), 0);
}

TEST_F(ChannelProcesses, EightWriterThreadsInThreeProcessesAgainstOneReader) {
  constexpr uint32_t kPerWriter = 3000;
  const int threads_per_process[] = {3, 3, 2};
  // Registered before any writer is let go, so no send can find the channel without a receiver.
  conn::channel rx("crowd", false, conn::receiver);
  ASSERT_TRUE(rx.connected());
  Signal go;
  std::vector<pid_t> writers;
  uint32_t first_writer = 0;
  for (int threads : threads_per_process) {
    writers.push_back(ForkChild([&, threads, first_writer] {
      go.Wait();
      std::atomic<int> failures{0};
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) {
        // The number is copied when the thread is created, since t moves on while threads start.
        // The third process has first_writer 6, so its threads are writers 6 and 7.
        pool.emplace_back([&, writer = first_writer + t] {
          conn::channel tx("crowd", false, conn::sender);
          for (uint32_t seq = 0; seq < kPerWriter; ++seq) {
            // Sizes run from 8 to 307, leaving room for the two numbers written over the start and
            // mixing single elements with chunks. Writer 3 at seq 10 sends 8 + 373 % 300 = 81
            // bytes.
            std::vector<uint8_t> msg = Pattern(writer, seq, 8 + (seq * 37 + writer) % 300);
            std::memcpy(msg.data(), &writer, 4);
            std::memcpy(msg.data() + 4, &seq, 4);
            if (!tx.send(msg.data(), msg.size(), 0)) ++failures;
          }
        });
      }
      for (auto& t : pool) t.join();
      return failures.load() == 0 ? 0 : 1;
    }));
    first_writer += threads;
  }
  // One notification per process, not per thread: each child waits once, before it starts its
  // pool.
  for (size_t i = 0; i < writers.size(); ++i) go.Notify();

  std::map<uint32_t, uint32_t> next_seq;
  uint32_t received = 0;
  while (received < 8 * kPerWriter) {
    conn::buffer got = rx.recv(10000);
    ASSERT_FALSE(got.empty()) << "after " << received << " messages";
    ASSERT_GE(got.size(), 8u);
    uint32_t writer = 0, seq = 0;
    std::memcpy(&writer, got.data(), 4);
    std::memcpy(&seq, static_cast<uint8_t*>(got.data()) + 4, 4);
    ASSERT_LT(writer, 8u);
    // Order is promised only within one writer; the writers may interleave freely. A writer's
    // first lookup creates its entry as 0.
    ASSERT_EQ(seq, next_seq[writer]) << "writer " << writer;
    ASSERT_EQ(got.size(), 8 + (seq * 37 + writer) % 300);
    std::vector<uint8_t> want = Pattern(writer, seq, got.size());
    ASSERT_EQ(std::memcmp(static_cast<uint8_t*>(got.data()) + 8, want.data() + 8, got.size() - 8), 0);
    ++next_seq[writer];
    ++received;
  }
  for (pid_t w : writers) EXPECT_EQ(WaitChild(w), 0);
  // All writers have exited by now, so anything still arriving would be a duplicate.
  EXPECT_TRUE(rx.recv(0).empty());
  EXPECT_EQ(rx.native()->rejoins, 0u);
}

TEST_F(ChannelProcesses, MutexOfAKilledHolderTakesTheAbandonedRoadOnce) {
  Signal locked;
  const pid_t holder = ForkChild([&] {
    conn::mutex m;
    if (!m.open("abandon") || !m.lock()) return 1;
    locked.Notify();
    ::pause();
    return 0;
  });
  // Killing the child before it owns the mutex would leave nothing abandoned.
  ASSERT_TRUE(locked.Wait());
  conn::mutex m;
  ASSERT_TRUE(m.open("abandon"));
  ::kill(holder, SIGKILL);
  EXPECT_EQ(WaitChild(holder), 128 + SIGKILL);
  testing::internal::CaptureStdout();
  int mended = 0;
  // Only this first lock meets the dead owner and runs the callback. The unlock leaves an ordinary
  // mutex, so the second lock must neither call it nor print again.
  ASSERT_TRUE(m.lock([&] { ++mended; }));
  ASSERT_TRUE(m.unlock());
  ASSERT_TRUE(m.lock([&] { ++mended; }));
  ASSERT_TRUE(m.unlock());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fail WaitForSingleObject[0]: WAIT_ABANDONED, try again.\n");
  EXPECT_EQ(mended, 1);
}

TEST_F(ChannelProcesses, NoObjectFileOutlivesItsHolders) {
  const std::vector<std::string> before = ObjectFiles();  // what this process itself holds
  Signal ready;
  const auto run = [&](bool receiving) {
    return ForkChild([&, receiving] {
      int rc = 0;
      {
        // The inner braces matter: std::exit does not destroy local objects, so the channel has to
        // close before it is called.
        conn::channel ch("tidy", true, receiving ? conn::receiver : conn::sender);
        if (receiving) {
          ready.Notify();
          // 10 bytes fit into one element, while 5000 and 20000 travel by chunk, so chunk storage
          // is put to use as well.
          for (size_t size : {10u, 5000u, 20000u})
            if (rx_size_mismatch(ch, size)) rc = 1;
        } else {
          ready.Wait();
          WaitForReceivers(ch, 1);
          for (size_t size : {10u, 5000u, 20000u}) {
            const auto msg = Pattern(2, 0, size);
            if (!ch.send(msg.data(), size, 5000)) rc = 1;
          }
        }
      }
      std::exit(rc);  // runs the process's exit clean-up, as a real process end does
      return rc;
    });
  };
  const pid_t rx = run(true);
  const pid_t tx = run(false);
  EXPECT_EQ(WaitChild(tx), 0);
  EXPECT_EQ(WaitChild(rx), 0);
  // Compared only after both children have ended, since a live one could still hold its files.
  EXPECT_EQ(ObjectFiles(), before);
}

}  // namespace
