// Statistics: counting, overflow-proof sums and means, and the registry round trip of Stop.
#include "ipc/ipc_quality_monitor.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "tests/support/test_root.h"

namespace {

constexpr char16_t kProductKey[] = u"SOFTWARE\\Halvorn\\Velmora";
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The fallback is a text the monitor does not write, so a missing value can be told from an empty
// list, which is stored as [].
std::string Stored(const char16_t* name) {
  return WideToUtf8(RegReadString(RegRoot::kCurrentUser, kProductKey, name, u"(none)"));
}

class QualityMonitor : public ::testing::Test {
 protected:
  void SetUp() override { PathManager::Instance().Init(u"Velmora"); }
  // As a member it is built before SetUp runs and lasts until the test is over, so PathManager
  // starts with the root already in place.
  testing_support::ScopedMachineRoot root_;
};

TEST(QualityMath, MeansMergeExactlyAndSumsStopAtTheTop) {
  // Each row is total and mean, twice. (2 * 300 + 2 * 100) / 4 = 200, and (2 * 11 + 1 * 10) / 3 =
  // 32 / 3 rounds down to 10. A mean with total 0 carries no weight, so 5 is ignored beside 9, and
  // two zero totals give 0 and no division by zero.
  const struct {
    uint64_t ta, ma, tb, mb, want;
  } cases[] = {
      {2, 300, 2, 100, 200}, {2, 11, 1, 10, 10}, {0, 0, 0, 0, 0}, {0, 5, 3, 9, 9},
      {kMax / 2, kMax - 1, kMax / 2, kMax - 1, kMax - 1},  // products far past 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(ipc::MergedMean(c.ta, c.ma, c.tb, c.mb), c.want);
  EXPECT_EQ(ipc::SaturatingAdd(kMax - 1, 5), kMax);
  EXPECT_EQ(ipc::SaturatingAdd(1, 2), 3u);
}

TEST_F(QualityMonitor, RunsAddUpInTheRegistry) {
  const ipc::QualityKey key{10008, 20001, 80001};
  for (int run = 1; run <= 2; ++run) {
    // A new monitor per round stands for a new process: it starts from nothing and adds its 2 to
    // the stored value, giving 4.
    ipc::IpcQualityMonitor m;
    m.CountSend(key, true);
    m.CountSend(key, true);
    m.SaveSendQuality();
    m.SaveRecvQuality();
  }
  EXPECT_EQ(Stored(u"ipc_send_analysis"), R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":4,"total":4}]])");
  EXPECT_EQ(Stored(u"ipc_recv_analysis"), "[]");
}

TEST_F(QualityMonitor, ReceiveMeansMergeWithTheStoredOnes) {
  RegWriteString(RegRoot::kCurrentUser, kProductKey, u"ipc_recv_analysis",
                 u"[[{\"from\":1,\"msg_id\":3,\"to\":2},{\"avg_cost\":100,\"total\":2}]]");
  ipc::IpcQualityMonitor m;
  m.CountRecv({1, 2, 3}, 200);
  m.CountRecv({1, 2, 3}, 400);
  m.SaveRecvQuality();
  // (2 * 100 + 200 + 400) / 4 = 200, with the stored total of 2 raised to 4.
  EXPECT_EQ(Stored(u"ipc_recv_analysis"), R"([[{"from":1,"msg_id":3,"to":2},{"avg_cost":200,"total":4}]])");
}

TEST_F(QualityMonitor, UnreadableStoredValuesCountAsNone) {
  // In turn: no JSON, an object in place of the list, a key without msg_id, and deep nesting. Each
  // is replaced by the new count alone, 0 of 1 for the single failed send.
  for (const char16_t* stored : {u"DEFAULT_VALUE", u"{}", u"[[{\"from\":1,\"to\":2},{\"success\":1,\"total\":1}]]",
                                 u"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"}) {
    RegWriteString(RegRoot::kCurrentUser, kProductKey, u"ipc_send_analysis", stored);
    ipc::IpcQualityMonitor m;
    m.CountSend({5, 6, 7}, false);
    m.SaveSendQuality();
    EXPECT_EQ(Stored(u"ipc_send_analysis"), R"([[{"from":5,"msg_id":7,"to":6},{"success":0,"total":1}]])")
        << WideToUtf8(stored);
  }
}

TEST_F(QualityMonitor, KeysAreBounded) {
  ipc::IpcQualityMonitor m;
  // Each i makes a new key. Once the map is full, further keys are not added, so its size stays at
  // the limit.
  for (int32_t i = 0; i < 5000; ++i) {
    m.CountSend({1, 2, i}, true);
    m.CountRecv({1, 2, i}, 1);
  }
  EXPECT_EQ(m.send_quality().size(), ipc::IpcQualityMonitor::kMaxKeys);
  EXPECT_EQ(m.recv_quality().size(), ipc::IpcQualityMonitor::kMaxKeys);
}

}  // namespace
