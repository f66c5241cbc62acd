// Channel connections in one process: message shapes through elements and chunks, the fallback
// when a chunk class is exhausted, own messages, time-outs, disconnects and the rejoin of a
// dropped receiver.
#include "ipc/channel/connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ipc/channel/channel.h"
#include "ipc/channel/chunk_storage.h"
#include "tests/ipc/channel/channel_fixture.h"

namespace {

using channel_testing::ChannelTest;
using channel_testing::MatchesPattern;
using channel_testing::Pattern;
using channel_testing::Sleepers;
using channel_testing::WaitUntil;
using conn::kWaitForever;

// Holds every free chunk of a class, so that messages of that class must travel as elements.
struct ExhaustedClass {
  size_t size;
  std::vector<int32_t> held;
  explicit ExhaustedClass(size_t message_size) : size(message_size) {
    for (;;) {
      auto st = conn::chunk::acquire_storage(size, 1);
      if (st.id < 0) break;
      held.push_back(st.id);
    }
  }
  ~ExhaustedClass() {
    for (int32_t id : held) conn::chunk::release_storage(id, size);
  }
};

class Connection : public ChannelTest {};

TEST_F(Connection, MessagesOfEveryShapeArriveWholeWithOrWithoutChunks) {
  conn::channel rx("shapes", false, conn::receiver);
  conn::channel tx("shapes", false, conn::sender);
  ASSERT_TRUE(rx.connected());
  ASSERT_TRUE(tx.connected());
  const size_t sizes[] = {1, 63, 64, 65, 100, 128, 1016, 1017, 4000, 100000};
  uint32_t seq = 0;
  for (const bool exhausted : {false, true}) {
    for (size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << size << (exhausted ? " bytes, class exhausted" : " bytes"));
      // Cut into more elements than the ring holds, it needs a reader at work (the process tests).
      if (exhausted && size > 256 * 64) continue;
      std::unique_ptr<ExhaustedClass> hold;
      if (exhausted && size > 64) hold = std::make_unique<ExhaustedClass>(size);
      const auto msg = Pattern(0, ++seq, size);
      const uint32_t w = rx.native()->elems->wt;
      ASSERT_TRUE(tx.send(msg.data(), msg.size(), 1000));
      const auto& first = rx.native()->elems->slots[w % 256].elem;
      const bool by_chunk = size > 64 && !exhausted;
      EXPECT_EQ(first.storage, by_chunk ? 1 : 0);
      EXPECT_EQ(first.remain, static_cast<int32_t>(size) - 64);
      const uint32_t elements = rx.native()->elems->wt - w;
      EXPECT_EQ(elements, by_chunk ? 1u : (size + 63) / 64);
      conn::buffer got = rx.recv(1000);
      ASSERT_EQ(got.size(), size);
      EXPECT_TRUE(MatchesPattern(got.data(), size, 0, seq));
    }
  }
  // 100 bytes without a chunk: 64 bytes with remain 36, then 36 bytes with remain -28.
  ExhaustedClass hold(100);
  const uint32_t w = rx.native()->elems->wt;
  const auto msg = Pattern(0, 99, 100);
  ASSERT_TRUE(tx.send(msg.data(), 100, 0));
  EXPECT_EQ(rx.native()->elems->slots[w % 256].elem.remain, 36);
  EXPECT_EQ(rx.native()->elems->slots[(w + 1) % 256].elem.remain, -28);
  EXPECT_EQ(rx.recv(0).size(), 100u);
}

TEST_F(Connection, ChunksComeInOrderAndGoBackOnceTheMessageIsReceived) {
  EXPECT_EQ(conn::chunk::chunk_size(65), 1024u);
  EXPECT_EQ(conn::chunk::chunk_size(1016), 1024u);
  EXPECT_EQ(conn::chunk::chunk_size(1017), 2048u);
  EXPECT_EQ(conn::chunk::segment_bytes(1024), 32808u);
  // A class no other test of this process touches, so its segment is fresh here.
  constexpr size_t kSize = 30000;
  auto* seg = conn::chunk::chunk_storages(conn::chunk::chunk_size(kSize));
  ASSERT_NE(seg, nullptr);
  EXPECT_TRUE(std::filesystem::exists(platform::MachineRoot() / "kobj" / "global" / "shm.__IPC_SHM____CHUNK_INFO__30720"));
  auto a = conn::chunk::acquire_storage(kSize, 1);
  auto b = conn::chunk::acquire_storage(kSize, 1);
  EXPECT_EQ(a.id, 0);
  EXPECT_EQ(b.id, 1);
  conn::chunk::release_storage(a.id, kSize);
  conn::chunk::release_storage(a.id, kSize);  // a second return is ignored
  EXPECT_EQ(conn::chunk::acquire_storage(kSize, 1).id, 0);
  EXPECT_EQ(conn::chunk::acquire_storage(kSize, 1).id, 2);  // chunk 0 was in the list only once

  conn::channel rx("chunks", false, conn::receiver);
  conn::channel tx("chunks", false, conn::sender);
  const auto msg = Pattern(1, 1, kSize);
  ASSERT_TRUE(tx.send(msg.data(), msg.size(), 0));
  EXPECT_EQ(seg->head, 4);  // chunk 3 taken by the message
  conn::buffer got = rx.recv(0);
  EXPECT_EQ(seg->head, 3);  // and back already: the bytes were copied out
  EXPECT_EQ(seg->next[3], 4);
  EXPECT_TRUE(MatchesPattern(got.data(), got.size(), 1, 1));
}

TEST_F(Connection, OwnMessagesTimeOutsAndSenderOnlyEnds) {
  conn::channel both("own", true, conn::receiver);
  conn::channel other("own", true, conn::receiver);
  conn::channel tx("own", true, conn::sender);
  ASSERT_TRUE(both.send("mine", 5, 0));
  EXPECT_TRUE(both.recv(0).empty());  // its own message is skipped
  EXPECT_STREQ(static_cast<const char*>(other.recv(0).data()), "mine");
  EXPECT_TRUE(tx.recv(kWaitForever).empty());  // a sender has no place in the ring: at once
  EXPECT_TRUE(other.recv(0).empty());
  EXPECT_TRUE(other.recv(50).empty());  // the time-out ends an empty wait

  conn::channel c1("ids", false, conn::sender);
  conn::channel c2("ids", false, conn::sender);
  EXPECT_EQ(c2.native()->cc_id, c1.native()->cc_id + 1);
}

TEST_F(Connection, DisconnectFromAnotherThreadEndsAWaitingReceive) {
  conn::channel rx("quit", false, conn::receiver);
  std::thread stopper([&] {
    ASSERT_TRUE(WaitUntil([] { return Sleepers("RD", "quit", false) >= 1; }));
    rx.disconnect();
  });
  EXPECT_TRUE(rx.recv(kWaitForever).empty());  // only the disconnect can end it
  stopper.join();
}

TEST_F(Connection, SendFailsWithoutReceiverAndAfterTheOnlyReceiverDied) {
  conn::channel tx("lonely", false, conn::sender);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tx.send("x", 1, 0));
  EXPECT_FALSE(tx.send(nullptr, 1, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fail: send, there is no receiver on this connection.\nfail: send((nil), 1)\n");

  // A receiver that registered and then vanished without a word.
  uint32_t bit = 0, cursor = 0;
  ASSERT_TRUE(conn::ring::register_receiver(tx.native()->elems, &bit, &cursor));
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(tx.send("fill", 4, 0));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tx.send("one too many", 12, 0));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("force_push: msg_id = 256"), std::string::npos);
  EXPECT_EQ(tx.native()->elems->cc, 0u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tx.send("later", 5, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "fail: send, there is no receiver on this connection.\n");
}

TEST_F(Connection, DroppedReceiverRegistersAgainAndCountsTheLoss) {
  conn::channel reader("drop", false, conn::receiver);
  conn::channel stalled("drop", false, conn::receiver);
  conn::channel tx("drop", false, conn::sender);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_TRUE(tx.send(&i, sizeof i, 0));
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(reader.recv(0).size(), sizeof i);
  // The stalled receiver keeps the ring full; after the grace, the forced push drops it.
  testing::internal::CaptureStdout();
  const uint32_t next = 256;
  ASSERT_TRUE(tx.send(&next, sizeof next, 0));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(reader.recv(0).size(), sizeof next);

  testing::internal::CaptureStderr();
  EXPECT_TRUE(stalled.recv(0).empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("was dropped"), std::string::npos);
  EXPECT_EQ(stalled.native()->rejoins, 1u);
  EXPECT_GE(stalled.native()->lost_elements, 1u);
  const uint32_t after = 257;
  ASSERT_TRUE(tx.send(&after, sizeof after, 0));
  conn::buffer got = stalled.recv(1000);
  ASSERT_EQ(got.size(), sizeof after);
  EXPECT_EQ(std::memcmp(got.data(), &after, sizeof after), 0);
  EXPECT_EQ(reader.native()->rejoins, 0u);
}

TEST_F(Connection, BriefFullRingCostsNoLiveReceiverItsPlace) {
  conn::channel rx("brief", false, conn::receiver);
  conn::channel tx("brief", false, conn::sender);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_TRUE(tx.send(&i, sizeof i, 0));
  std::thread late_reader([&] {
    // Reads once the sender has found the ring full and sleeps, waiting for room.
    ASSERT_TRUE(WaitUntil([] { return Sleepers("WT", "brief", false) >= 1; }));
    for (uint32_t i = 0; i < 300; ++i) {
      conn::buffer b = rx.recv(2000);
      ASSERT_EQ(b.size(), sizeof i);
      ASSERT_EQ(std::memcmp(b.data(), &i, sizeof i), 0);
    }
  });
  testing::internal::CaptureStdout();
  for (uint32_t i = 256; i < 300; ++i) ASSERT_TRUE(tx.send(&i, sizeof i, 0));
  late_reader.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // never forced
  EXPECT_EQ(rx.native()->rejoins, 0u);
}

}  // namespace
