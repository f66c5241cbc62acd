// The message ring on a private segment: registration, full ring and forced pushes, element
// layout, the 2^32 wrap, lapped receivers, and the slots left by a writer that stopped inside one.
#include "ipc/channel/ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace conn::ring;

struct Ring {
  std::unique_ptr<segment> seg = std::make_unique<segment>();
  Ring() {
    std::memset(seg.get(), 0, sizeof(segment));
    construct(seg.get());
  }
  bool push_text(const std::string& text, uint32_t msg_id = 0) {
    return push(seg.get(), {7, msg_id, static_cast<int32_t>(text.size()) - 64, text.data(), text.size()}) ==
           push_result::placed;
  }
};

struct Receiver {
  uint32_t bit = 0, rd = 0;
  Receiver(Ring& r) { EXPECT_TRUE(register_receiver(r.seg.get(), &bit, &rd)); }
  bool pop_text(Ring& r, std::string* out) {
    element e{};
    if (pop(r.seg.get(), bit, &rd, &e) != pop_result::element) return false;
    out->assign(reinterpret_cast<const char*>(e.data), static_cast<size_t>(e.remain + 64));
    return true;
  }
};

TEST(Ring, ReceiversRegisterByLowestFreeBitAndStartAtTheWriteIndex) {
  Ring r;
  Receiver early(r);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(r.push_text("m" + std::to_string(i)));
  Receiver late(r);
  ASSERT_TRUE(r.push_text("m10"));
  std::string got;
  ASSERT_TRUE(late.pop_text(r, &got));
  EXPECT_EQ(got, "m10");
  EXPECT_FALSE(late.pop_text(r, &got));
  for (int i = 0; i <= 10; ++i) {
    ASSERT_TRUE(early.pop_text(r, &got));
    EXPECT_EQ(got, "m" + std::to_string(i));
  }

  uint32_t bit = 0, rd = 0;
  for (int i = 2; i < 32; ++i) ASSERT_TRUE(register_receiver(r.seg.get(), &bit, &rd));
  EXPECT_FALSE(register_receiver(r.seg.get(), &bit, &rd));  // the 33rd
  EXPECT_EQ(bit, 0u);
  unregister_receiver(r.seg.get(), 1u << 5);
  ASSERT_TRUE(register_receiver(r.seg.get(), &bit, &rd));
  EXPECT_EQ(bit, 1u << 5);
}

TEST(Ring, FullRingRefusesAndForcedPushDropsOnlyTheLaggingReceiver) {
  Ring r;
  EXPECT_EQ(push(r.seg.get(), {1, 0, -60, "abcd", 4}, nullptr), push_result::no_receiver);
  Receiver lagging(r);
  Receiver reader(r);
  std::string got;
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(r.push_text("x"));
    ASSERT_TRUE(reader.pop_text(r, &got));
  }
  EXPECT_EQ(push(r.seg.get(), {1, 0, -63, "y", 1}), push_result::full);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(force_push(r.seg.get(), {1, 0, -63, "y", 1}, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "force_push: k = 0, cc = 3, rem_cc = 1\n");
  EXPECT_EQ(r.seg->cc, reader.bit);
  EXPECT_EQ(receiver_standing(r.seg.get(), lagging.bit, lagging.rd), standing::dropped);
  ASSERT_TRUE(reader.pop_text(r, &got));
  EXPECT_EQ(got, "y");

  // With the lagging receiver the only one, the forced push drops it and places nothing.
  Ring alone;
  Receiver deaf(alone);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(alone.push_text("x"));
  EXPECT_EQ(push(alone.seg.get(), {1, 0, -63, "y", 1}), push_result::full);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(force_push(alone.seg.get(), {1, 0, -63, "y", 1}, nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(alone.seg->cc, 0u);
  EXPECT_EQ(alone.seg->wt, 256u);
}

TEST(Ring, ElementsAreLaidOutByteForByte) {
  Ring r;
  Receiver rx(r);
  const std::string full(64, 'f');
  ASSERT_TRUE(r.push_text(full, 5));
  ASSERT_TRUE(r.push_text("four", 6));
  const uint32_t chunk_id = 17;
  ASSERT_EQ(push(r.seg.get(), {9, 8, 36, &chunk_id, 0}), push_result::placed);

  const auto* base = reinterpret_cast<const uint8_t*>(r.seg.get());
  auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, base + at, 4); return v; };
  auto u64 = [&](size_t at) { uint64_t v; std::memcpy(&v, base + at, 8); return v; };
  EXPECT_EQ(u32(0), 1u);   // cc
  EXPECT_EQ(base[8], 1);   // constructed
  EXPECT_EQ(u32(64), 3u);  // wt
  const size_t s0 = 192, s1 = 192 + 96, s2 = 192 + 192;
  EXPECT_EQ(u32(s0 + 4), 5u);
  EXPECT_EQ(static_cast<int32_t>(u32(s0 + 8)), 0);
  EXPECT_EQ(std::memcmp(base + s0 + 16, full.data(), 64), 0);
  EXPECT_EQ(static_cast<int32_t>(u32(s1 + 8)), -60);
  EXPECT_EQ(std::memcmp(base + s1 + 16, "four", 4), 0);
  for (size_t i = 20; i < 80; ++i) EXPECT_EQ(base[s1 + i], 0) << i;
  EXPECT_EQ(u32(s2), 9u);
  EXPECT_EQ(base[s2 + 12], 1);  // storage
  EXPECT_EQ(u32(s2 + 16), 17u);
  for (size_t i = 20; i < 80; ++i) EXPECT_EQ(base[s2 + i], 0) << i;
  EXPECT_EQ(u64(s2 + 80) & 0xFFFFFFFFu, 1u);        // rem_cc
  EXPECT_EQ((u64(s2 + 80) >> 32) & 0xFFFFFF, 1u);   // one change so far
  EXPECT_EQ(u64(s2 + 88), ~uint64_t{2});            // ready with index 2

  std::string got;
  ASSERT_TRUE(rx.pop_text(r, &got));
  EXPECT_EQ(u64(s0 + 88), 256u);  // read by all: free for the writer of index 256
  EXPECT_EQ(u64(s0 + 80) & 0xFFFFFFFFu, 0u);
}

TEST(Ring, WorksAcrossTheWrapOfTheWriteIndex) {
  Ring r;
  r.seg->wt = 0xFFFFFFFFu - 300;
  Receiver rx(r);
  std::string got;
  for (uint32_t i = 0; i < 700; ++i) {
    ASSERT_TRUE(r.push_text(std::to_string(i))) << i;
    if (i >= 100) {  // keep a hundred elements in flight
      ASSERT_TRUE(rx.pop_text(r, &got));
      ASSERT_EQ(got, std::to_string(i - 100));
    }
  }
  // A peer that writes the consumed marker without wrapping is understood as well.
  EXPECT_TRUE(free_for((uint64_t{1} << 32) + 246, 246));
  EXPECT_FALSE(free_for(ready_marker(246), 246));
}

TEST(Ring, ReceiverLappedAfterAnEpochChangeKnowsIt) {
  Ring r;
  Receiver slow(r);
  Receiver fast(r);
  std::string got;
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(r.push_text("a"));
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(fast.pop_text(r, &got));
  ASSERT_TRUE(slow.pop_text(r, &got));  // slow reads one, then stalls
  // A forced push elsewhere changes the epoch: slots of the old epoch may be reclaimed.
  std::atomic_ref<uint64_t>(r.seg->epoch).fetch_add(kEpochStep);
  for (int i = 0; i < 256; ++i) {  // a lap further: its unread slots are reclaimed one by one
    ASSERT_TRUE(r.push_text("b")) << i;
    ASSERT_TRUE(fast.pop_text(r, &got));
  }
  EXPECT_EQ(receiver_standing(r.seg.get(), slow.bit, slow.rd), standing::overtaken);
  EXPECT_EQ(receiver_standing(r.seg.get(), fast.bit, fast.rd), standing::served);
}

// A writer that died after claiming slot w (and perhaps after moving the write index on).
void DeadClaim(segment* seg, bool moved_index) {
  const uint32_t w = seg->wt;
  slot& s = seg->slots[w % kSlots];
  const uint64_t count = ((s.rc >> 32) + 1) & 0xFFFFFF;
  s.rc = (seg->epoch & (uint64_t{0xFF} << 56)) | (count << 32) | seg->cc;
  if (moved_index) {
    seg->wt = w + 1;
    std::memset(s.elem.data, 0xEE, 16);  // half-filled
  }
}

// What a writer that stopped inside its element leaves is let go of from the side it blocks: the
// receivers waiting at a taken, unpublished slot pass it; a writer lets go of a claim at the write
// index. Either way the ring goes on, round after round, for every receiver.
TEST(Ring, SlotsLeftByAWriterThatStoppedInsideItsElementAreLetGo) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "stopped after moving the write index" : "stopped right after its claim");
    Ring r;
    Receiver a(r), b(r);
    std::string got;
    for (int i = 0; i < 300; ++i) {  // go round once so the slots hold consumed markers
      ASSERT_TRUE(r.push_text("warm"));
      ASSERT_TRUE(a.pop_text(r, &got));
      ASSERT_TRUE(b.pop_text(r, &got));
    }
    DeadClaim(r.seg.get(), moved);
    uint32_t w = 0;
    if (moved) {
      EXPECT_EQ(stalled_claim(r.seg.get(), &w), 0u);  // not the writers' to free: receivers wait there
      for (Receiver* rx : {&a, &b}) {
        ASSERT_TRUE(unpublished(r.seg.get(), rx->rd));
        EXPECT_FALSE(rx->pop_text(r, &got));
        pass_unpublished(r.seg.get(), rx->bit, &rx->rd);
      }
    } else {
      EXPECT_FALSE(unpublished(r.seg.get(), a.rd));
      EXPECT_EQ(push(r.seg.get(), {7, 0, -59, "after", 5}), push_result::full);
      const uint64_t claim = stalled_claim(r.seg.get(), &w);
      ASSERT_NE(claim, 0u);
      EXPECT_EQ(w, r.seg->wt);
      EXPECT_TRUE(release_claim(r.seg.get(), w, claim));
      EXPECT_FALSE(release_claim(r.seg.get(), w, claim));  // only the state it was asked about
    }
    ASSERT_TRUE(r.push_text("after"));
    for (Receiver* rx : {&a, &b}) {
      ASSERT_TRUE(rx->pop_text(r, &got));
      EXPECT_EQ(got, "after");
    }
    for (int i = 0; i < 600; ++i) {  // round the ring twice more, through that slot
      ASSERT_TRUE(r.push_text("more")) << i;
      ASSERT_TRUE(a.pop_text(r, &got)) << i;
      ASSERT_TRUE(b.pop_text(r, &got)) << i;
    }
    EXPECT_EQ(receiver_standing(r.seg.get(), a.bit, a.rd), standing::served);
  }
}

// The log names the writer of a claim only for the index it claimed.
TEST(Ring, ClaimLogNamesTheWriterOfEachIndex) {
  Ring r;
  Receiver rx(r);
  claim_log log{};
  const claimant me{&log, 4242};
  ASSERT_EQ(push(r.seg.get(), {7, 0, -63, "x", 1}, nullptr, me), push_result::placed);
  EXPECT_EQ(claimed_by(&log, 0), 4242u);
  EXPECT_EQ(claimed_by(&log, 256), 0u);  // the same slot, a round later: not known
  EXPECT_EQ(claimed_by(&log, 1), 0u);
  EXPECT_EQ(claimed_by(nullptr, 0), 0u);
}

}  // namespace
