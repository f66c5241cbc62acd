// Channels against peer processes that write the shared segments themselves, holding none of our
// locks: crafted elements and undersized segments, cut messages that never end, writers that die
// or stop inside an element, and every sleeper of every process woken by each element.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/channel/channel.h"
#include "ipc/channel/chunk_storage.h"
#include "ipc/channel/connection.h"
#include "ipc/channel/ring.h"
#include "tests/ipc/channel/channel_fixture.h"
#include "tests/support/child_process.h"

namespace {

using channel_testing::ChannelTest;
using channel_testing::MatchesPattern;
using channel_testing::Pattern;
using channel_testing::Sleepers;
using channel_testing::WaitForReceivers;
using channel_testing::WaitUntil;
using testing_support::ForkChild;
using testing_support::Signal;
using testing_support::WaitChild;

// Places one element the way a peer writes it, with whatever values it likes.
bool PlaceAsPeer(conn::channel& ch, uint32_t msg_id, int32_t remain, const void* data, size_t size) {
  return conn::ring::push(ch.native()->elems, {ch.native()->cc_id ^ 0x5A5A0000u, msg_id, remain, data, size}) ==
         conn::ring::push_result::placed;
}

// A writer that takes the next slot and goes no further: the slot's read state names the
// receivers, and with `moved` the write index has moved past it too; the element is never
// published. A peer notes nothing else; a writer of ours (`ours`) notes its claim in our log.
void ClaimWithoutPublishing(conn::channel& ch, bool moved, bool ours) {
  conn::ring::segment* seg = ch.native()->elems;
  const uint32_t w = seg->wt;
  conn::ring::slot& s = seg->slots[w % conn::ring::kSlots];
  const uint64_t count = ((s.rc >> 32) + 1) & 0xFFFFFF;
  s.rc = (seg->epoch & (uint64_t{0xFF} << 56)) | (count << 32) | seg->cc;
  if (ours) {
    auto* log = static_cast<conn::ring::claim_log*>(ch.native()->claims.get());
    log->slot[w % conn::ring::kSlots] = (uint64_t{w} << 32) | static_cast<uint32_t>(::getpid());
  }
  if (moved) seg->wt = w + 1;
}

std::string Text(const conn::buffer& b) { return b.empty() ? "" : std::string(static_cast<const char*>(b.data())); }

class ChannelPeers : public ChannelTest {};

TEST_F(ChannelPeers, BadStorageElementsAreSkippedWithALineNeverFollowed) {
  Signal ready, placed;
  const pid_t receiver = ForkChild([&] {
    conn::channel rx("crafted", false, conn::receiver);
    ready.Notify();
    placed.Wait();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string got = Text(rx.recv(2000));
    const std::string lines = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    std::fprintf(stderr, "%s", lines.c_str());
    if (got != "after") return 1;
    // One line for each of the two bad elements.
    if (lines.find("msg_id: 1,") == std::string::npos) return 2;
    if (lines.find("msg_id: 2,") == std::string::npos) return 3;
    return 0;
  });
  ASSERT_TRUE(ready.Wait());
  conn::channel tx("crafted", false, conn::sender);
  // A peer made the segment of the 1024-byte class one page long, where 32 chunks need 32808 bytes.
  shm::handle small("__CHUNK_INFO__1024", 4096, true);
  ASSERT_EQ(small.size(), 4096u);
  const uint32_t chunk_one = 1, chunk_last = 31;
  // The size of the first one does not fit 32 bits once made a chunk segment; the second one's
  // chunk lies past the end of the undersized segment.
  ASSERT_TRUE(PlaceAsPeer(tx, 1, 0x7FFFFFBF, &chunk_one, 0));
  ASSERT_TRUE(PlaceAsPeer(tx, 2, 100 - 64, &chunk_last, 0));
  ASSERT_TRUE(tx.send("after", 6, 0));
  placed.Notify();
  EXPECT_EQ(WaitChild(receiver), 0);
}

TEST_F(ChannelPeers, CutMessagesThatNeverEndHoldBoundedMemory) {
  constexpr int kFirstElements = 40;
  constexpr int32_t kClaimed = 4 << 20;  // each a first element of a 4 MiB message
  Signal ready, placed;
  const pid_t receiver = ForkChild([&] {
    conn::channel rx("unended", false, conn::receiver);
    ready.Notify();
    placed.Wait();
    conn::buffer got = rx.recv(2000);
    if (got.size() != 300 || !MatchesPattern(got.data(), got.size(), 3, 3)) return 1;
    const struct mallinfo2 m = mallinfo2();
    const size_t held = m.uordblks + m.hblkhd;
    std::fprintf(stderr, "held for cut messages: %zu bytes\n", held);
    return held <= conn::kReassemblyBudget + (1 << 20) ? 0 : 2;
  });
  ASSERT_TRUE(ready.Wait());
  conn::channel tx("unended", false, conn::sender);
  const std::vector<uint8_t> head(64, 0x42);
  ASSERT_TRUE(PlaceAsPeer(tx, 5000, 0x7FFFFFBF, head.data(), 64));  // 2 GiB in all
  for (int i = 0; i < kFirstElements; ++i) ASSERT_TRUE(PlaceAsPeer(tx, 6000 + i, kClaimed - 64, head.data(), 64));
  {
    std::vector<int32_t> held;  // the genuine one travels cut into elements too
    for (auto st = conn::chunk::acquire_storage(300, 1); st.id >= 0; st = conn::chunk::acquire_storage(300, 1))
      held.push_back(st.id);
    const auto msg = Pattern(3, 3, 300);
    ASSERT_TRUE(tx.send(msg.data(), msg.size(), 0));
    for (int32_t id : held) conn::chunk::release_storage(id, 300);
  }
  placed.Notify();
  EXPECT_EQ(WaitChild(receiver), 0);
}

TEST_F(ChannelPeers, EveryElementWakesEverySleeperOfEveryProcess) {
  constexpr int kReceivers = 4;
  constexpr uint32_t kSends = 200;
  constexpr uint32_t kSliceMs = 1000;  // the message layer's query slice
  Signal ready, got;
  std::vector<pid_t> receivers;
  for (int r = 0; r < kReceivers; ++r) {
    receivers.push_back(ForkChild([&] {
      conn::channel rx("everyone", false, conn::receiver);
      ready.Notify();
      int late = 0;
      for (uint32_t seq = 0; seq < kSends; ++seq) {
        conn::buffer b = rx.recv(kSliceMs);
        while (b.empty()) {  // slept through the element: it was there all the slice long
          ++late;
          b = rx.recv(kSliceMs);
        }
        uint32_t value = 0;
        std::memcpy(&value, b.data(), sizeof value);
        if (value != seq) return 100;
        got.Notify();
      }
      return late;
    }));
  }
  for (int r = 0; r < kReceivers; ++r) ASSERT_TRUE(ready.Wait());
  conn::channel tx("everyone", false, conn::sender);
  ASSERT_TRUE(WaitForReceivers(tx, kReceivers));
  for (uint32_t seq = 0; seq < kSends; ++seq) {
    // Each element finds the receivers asleep: the last one was taken by all.
    ASSERT_TRUE(tx.send(&seq, sizeof seq, 0));
    for (int r = 0; r < kReceivers; ++r) ASSERT_TRUE(got.Wait());
  }
  for (pid_t r : receivers) EXPECT_EQ(WaitChild(r), 0) << "receiver " << r << ": that many late wake-ups";
}

TEST_F(ChannelPeers, ReceiversWaitingAtADeadWritersSlotMoveOn) {
  const struct {
    bool moved;
    bool ours;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const auto& c : cases) {
    const bool moved = c.moved;
    const std::string name = std::string(moved ? "dead_moved" : "dead_claimed") + (c.ours ? "_ours" : "_peer");
    SCOPED_TRACE(name);
    Signal ready, first;
    const pid_t receiver = ForkChild([&] {
      conn::channel rx(name.c_str(), false, conn::receiver);
      ready.Notify();
      if (Text(rx.recv(2000)) != "before") return 1;
      first.Notify();
      if (Text(rx.recv(2000)) != "after") return 2;  // was waiting at the dead slot
      for (int i = 0; i < 300; ++i)
        if (Text(rx.recv(2000)) != "more") return 3;
      return rx.native()->rejoins == 0 ? 0 : 4;
    });
    ASSERT_TRUE(ready.Wait());
    conn::channel tx(name.c_str(), false, conn::sender);
    ASSERT_TRUE(tx.send("before", 7, 0));
    ASSERT_TRUE(first.Wait());
    ASSERT_TRUE(WaitUntil([&] { return Sleepers("RD", name, false) >= 1; }));
    const pid_t writer = ForkChild([&] {
      conn::channel dying(name.c_str(), false, conn::sender);
      ClaimWithoutPublishing(dying, moved, c.ours);
      ::raise(SIGKILL);
      return 0;
    });
    ASSERT_EQ(WaitChild(writer), 128 + SIGKILL);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(tx.send("after", 6, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("force_push"), std::string::npos);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(tx.send("more", 5, 0));  // round the ring, past the dead slot
    EXPECT_EQ(WaitChild(receiver), 0);
  }
}

TEST_F(ChannelPeers, ReceiverLappedInItsSleepRejoinsWithoutStoppingTheWriter) {
  const char* name = "lapped";
  constexpr size_t kCut = 300 * 64;  // a message cut into more elements than the ring holds
  Signal first_ready, claimed, second_ready;
  // Asleep at the slot of a writer that stopped inside its element, until the writers lap it.
  const pid_t stuck = ForkChild([&] {
    conn::channel rx(name, false, conn::receiver);
    first_ready.Notify();
    if (Text(rx.recv(30000)) != "after") return 1;
    return rx.native()->rejoins == 1 ? 0 : 2;
  });
  ASSERT_TRUE(first_ready.Wait());
  const pid_t stopped = ForkChild([&] {
    conn::channel w(name, false, conn::sender);
    ClaimWithoutPublishing(w, true, true);  // a writer of ours: alive, so waited for
    claimed.Notify();
    ::raise(SIGSTOP);
    return 0;
  });
  ASSERT_TRUE(claimed.Wait());
  // Joined after that claim: not among its receivers, so the ring never looks full to it.
  const pid_t live = ForkChild([&] {
    conn::channel rx(name, false, conn::receiver);
    second_ready.Notify();
    conn::buffer big = rx.recv(30000);
    if (big.size() != kCut || !MatchesPattern(big.data(), big.size(), 4, 4)) return 1;
    if (Text(rx.recv(30000)) != "after") return 2;
    return rx.native()->rejoins == 0 ? 0 : 3;
  });
  ASSERT_TRUE(second_ready.Wait());
  conn::channel tx(name, false, conn::sender);
  ASSERT_TRUE(WaitForReceivers(tx, 2));
  ASSERT_TRUE(WaitUntil([&] { return Sleepers("RD", name, false) >= 2; }));
  {
    std::vector<int32_t> held;
    for (auto st = conn::chunk::acquire_storage(kCut, 1); st.id >= 0; st = conn::chunk::acquire_storage(kCut, 1))
      held.push_back(st.id);
    const auto msg = Pattern(4, 4, kCut);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(tx.send(msg.data(), msg.size(), 0));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("force_push"), std::string::npos);
    for (int32_t id : held) conn::chunk::release_storage(id, kCut);
  }
  // Dropped in the middle of that message, the stuck receiver has registered again once it was done.
  ASSERT_TRUE(WaitForReceivers(tx, 2));
  ASSERT_TRUE(tx.send("after", 6, 0));
  EXPECT_EQ(WaitChild(stuck), 0);
  EXPECT_EQ(WaitChild(live), 0);
  ::kill(stopped, SIGKILL);
  EXPECT_EQ(WaitChild(stopped), 128 + SIGKILL);
}

}  // namespace
