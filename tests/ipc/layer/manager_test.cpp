// The IPC manager in a running process: online test and namespaces, filters, dispatch to capped
// handler threads, malformed and throwing packets, queries between processes, and Stop.
#include "ipc/ipc_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "ipc/channel/channel.h"
#include "platform/machine_root.h"
#include "platform/named_mutex.h"
#include "tests/support/child_process.h"

namespace {

using ipc::ClientType;
using nlohmann::json;
using testing_support::ForkChild;
using testing_support::Signal;
using testing_support::WaitChild;

// Each test runs in a process of its own (ctest), so Init and Stop, which run once, are per test.
class Manager : public ::testing::Test {
 protected:
  // Runs ahead of each test body, so both the machine file and PathManager are in place when a
  // test calls Init on the manager. The stream is a temporary and closes at the end of its
  // statement, so the text is on disk before PathManager starts.
  void SetUp() override {
    std::ofstream(platform::MachineRoot() / "machine.json") << R"({"elevated": true})";
    PathManager::Instance().Init(u"Velmora");
  }
};

// Polls pred every 2 ms on the calling thread and returns as soon as it holds. The clock is read
// only after pred has failed, so pred runs at least once, and a change during the last sleep is
// still seen. State that pred shares with handler threads has to be atomic or locked.
template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds within = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Raw bytes onto the receive channel of a type, as a peer (or an attacker) would write them.
bool SendRaw(const std::string& channel, const std::string& text) {
  conn::channel tx(channel.c_str(), true, conn::sender);
  // The size counts the closing NUL, so the receiver gets a terminated text, the same shape that
  // PacketText gives when it is sent with size() + 1.
  return tx.send(text.c_str(), text.size() + 1, 1000);
}

// The packet constructor stamps the id of the calling process. Overwriting it makes the text look
// as if it came from another process, although the test itself sends it.
std::string PeerPacket(int32_t msg_id, const json& data, uint64_t from_pid = 424242) {
  ipc::IpcPacket p(ClientType::AppStore, ClientType::Installer, msg_id, data, false);
  p.from_process_id = from_pid;
  return ipc::PacketText(p);
}

TEST_F(Manager, SendsOnlyWhileRunningAndChoosesTheNamespaceByTheReadyMutex) {
  auto to_sdk = std::make_shared<ipc::IpcPacket>(ClientType::Installer, ClientType::VelmoraSdk, 80001, json{}, false);
  // Opened before the first send and read only after both, so the two packets wait on this channel
  // until the recv calls.
  conn::channel sdk("VelmoraSdk", true, conn::receiver);
  EXPECT_FALSE(ipc::SendPacket(to_sdk));  // before Init
  auto& m = ipc::IpcManager::GetInstance();
  m.Init(ClientType::Installer);
  m.Init(ClientType::AppStore);  // a second Init changes nothing
  EXPECT_EQ(m.client_type, ClientType::Installer);
  EXPECT_TRUE(ipc::ReadyMutexExists(ClientType::Installer, true));

  EXPECT_TRUE(ipc::SendPacket(to_sdk));  // never probed: Global
  // Copied by value because the next send stamps the same shared packet again. The comparison
  // allows equality, since two sends can fall into one microsecond.
  const auto first_stamp = to_sdk->send_time_us;
  EXPECT_TRUE(ipc::SendPacket(to_sdk));
  EXPECT_GE(*to_sdk->send_time_us, *first_stamp);
  EXPECT_FALSE(sdk.recv(1000).empty());
  EXPECT_FALSE(sdk.recv(1000).empty());

  auto to_store = std::make_shared<ipc::IpcPacket>(ClientType::Installer, ClientType::AppStore, 10003, json{}, true);
  EXPECT_FALSE(ipc::SendPacket(to_store));  // no ready mutex anywhere: offline, not counted
  conn::channel local_store("AppStore", false, conn::receiver);
  // The name carries no Global prefix, so it stands for a peer that is ready in the session
  // namespace only. The handle stays in scope to the end of the test, which keeps the mutex alive
  // for the sends below.
  auto local_mutex = platform::NamedMutex::Create(u"velmora_ipc_inited_AppStore");
  // With true the session mutex is not enough and the send fails. The same packet without that
  // argument goes through on the next line.
  EXPECT_FALSE(ipc::SendPacket(to_store, true));
  EXPECT_TRUE(ipc::SendPacket(to_store));  // found in the session namespace
  EXPECT_FALSE(local_store.recv(1000).empty());
  // Neither value is a known client type: 10012 lies among the valid ids but also maps to UNKNOWN.
  for (ClientType t : {ClientType::Unknown, static_cast<ClientType>(10012)}) {
    auto p = std::make_shared<ipc::IpcPacket>(ClientType::Installer, t, 1, json{}, false);
    EXPECT_FALSE(ipc::SendPacket(p, true));
  }
  // Keys are from, to, msg_id. The two sends to 20001 count as 2 of 2. Of the three tries to 10001
  // only the one that found the peer counts, so its total is 1. The send before Init and the two
  // unknown targets leave no key, hence a size of 2.
  const auto sends = m.quality_monitor->send_quality();
  EXPECT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends.at({10008, 20001, 80001}).success, 2u);
  EXPECT_EQ(sends.at({10008, 10001, 10003}).total, 1u);

  // Stop has to end the receiving side by itself, without waiting for another packet to arrive, so
  // it gets less than a second.
  const auto t0 = std::chrono::steady_clock::now();
  m.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  // The ready mutex goes away with Stop, so peers that probe for it find this type offline.
  EXPECT_FALSE(ipc::ReadyMutexExists(ClientType::Installer, true));
  EXPECT_FALSE(ipc::SendPacket(to_sdk));
  // Stop writes the counts as JSON in ascending key order, so the entry for 10001 stands before
  // the one for 20001 although it was sent later. The names inside each object are alphabetical.
  EXPECT_EQ(WideToUtf8(RegReadString(RegRoot::kCurrentUser, u"SOFTWARE\\Halvorn\\Velmora", u"ipc_send_analysis", u"")),
            R"([[{"from":10008,"msg_id":10003,"to":10001},{"success":1,"total":1}],)"
            R"([{"from":10008,"msg_id":80001,"to":20001},{"success":2,"total":2}]])");
}

TEST_F(Manager, FiltersDecideWhatReachesTheHandlers) {
  auto& m = ipc::IpcManager::GetInstance();
  std::mutex seen_mutex;
  std::set<int> seen;
  // Handlers insert on their own threads while the test polls, so each look at the set takes the
  // same lock as the insert.
  auto saw = [&](int v) {
    std::lock_guard lock(seen_mutex);
    return seen.count(v) > 0;
  };
  // Registered before Init, so the handler is in place when the first packet can arrive.
  ASSERT_TRUE(m.msg_handler.RegisterHandler({50001, [&](std::shared_ptr<ipc::IpcPacket> p) {
                                               std::lock_guard lock(seen_mutex);
                                               seen.insert(p->data.get<int>());
                                               return true;
                                             }}));
  // An id takes one handler. The second registration is refused and the first stays in force, or
  // the packets below would never show up in the set.
  EXPECT_FALSE(m.msg_handler.RegisterHandler({50001, [](std::shared_ptr<ipc::IpcPacket>) { return false; }}));
  m.Init(ClientType::Installer);

  const auto pid = std::to_string(ipc::CurrentProcessId());
  // The data number identifies each packet in the set. This process runs as 10008, so a peer is
  // played by 10001, and pid is read at run time to build the texts that name this very process.
  const struct {
    const char* why;
    int data;
    std::string text;
    bool reaches;
  } cases[] = {
      {"to another type", 1, R"({"from":10001,"to":10001,"msg_id":50001,"data":1,"from_process_id":7})", false},
      {"to another process", 2, R"({"from":10001,"to":10008,"msg_id":50001,"data":2,"to_process_id":1})", false},
      {"to this process", 3, R"({"from":10001,"to":10008,"msg_id":50001,"data":3,"to_process_id":)" + pid + "}", true},
      {"own, not for itself", 4, R"({"from":10008,"to":10008,"msg_id":50001,"data":4,"from_process_id":)" + pid + "}", false},
      {"own, for itself", 5,
       R"({"from":10008,"to":10008,"msg_id":50001,"data":5,"handle_self_ipc":true,"from_process_id":)" + pid + "}", true},
      {"no sender pid", 6, R"({"from":10001,"to":10008,"msg_id":50001,"data":6})", true},
      {"empty reply channel, no handler", 7, R"({"from":10001,"to":10008,"msg_id":9999,"data":7,"response_channel":""})", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SendRaw("Installer", c.text));
    if (c.reaches) {
      EXPECT_TRUE(Eventually([&] { return saw(c.data); })) << c.why;
    }
  }
  // Filters decide on the receive thread in order: once a later packet was handled, the dropped
  // ones before it are gone for good.
  ASSERT_TRUE(SendRaw("Installer", PeerPacket(50001, 1000)));
  ASSERT_TRUE(Eventually([&] { return saw(1000); }));
  // The packet with msg_id 9999 could not enter the set in any case, as only the 50001 handler
  // records. What it shows is that the receive thread lives on and still handles 1000 after it.
  for (const auto& c : cases) {
    if (!c.reaches) {
      EXPECT_FALSE(saw(c.data)) << c.why;
    }
  }
}

TEST_F(Manager, MalformedDeepHugeAndThrowingPacketsAreDroppedAndTheNextOneHandled) {
  auto& m = ipc::IpcManager::GetInstance();
  std::atomic<int> good{0};
  m.msg_handler.RegisterHandler({50002, [&](std::shared_ptr<ipc::IpcPacket> p) -> bool {
                                   if (p->data == "throw") throw std::runtime_error("handler failed");
                                   // An int is not a std::exception, so a catch clause for that
                                   // class alone would let it end the process.
                                   if (p->data == "throw anything") throw 42;
                                   ++good;
                                   return true;
                                 }});
  m.Init(ClientType::Installer);
  // The brackets are never closed, so the text fails on syntax as well as on depth. What matters
  // is that the process outlives it.
  const std::string deep = R"({"from":1,"to":10008,"msg_id":50002,"data":)" + std::string(100000, '[') + "}";
  // Well-formed JSON with 3 << 20 = 3145728 letters in its data, so its size and not its syntax
  // has to get it dropped.
  const std::string huge = R"({"from":1,"to":10008,"msg_id":50002,"data":")" + std::string(3 << 20, 'x') + R"("})";
  for (const std::string& bad : {std::string("not json"), std::string("null"), std::string("[1,2]"),
                                 std::string(R"({"from":"x","to":10008,"msg_id":50002,"data":1})"), deep, huge,
                                 PeerPacket(50002, "throw"), PeerPacket(50002, "throw anything")}) {
    ASSERT_TRUE(SendRaw("Installer", bad));
    ASSERT_TRUE(SendRaw("Installer", PeerPacket(50002, "good")));
  }
  // Eight bad texts are each followed by one good packet. The two throwing ones do reach the
  // handler but leave it before the increment, so the count is 8, and one lost good packet would
  // leave it at 7.
  EXPECT_TRUE(Eventually([&] { return good == 8; }));
}

TEST_F(Manager, FloodKeepsHandlerThreadsUnderTheCap) {
  auto& m = ipc::IpcManager::GetInstance();
  std::atomic<int> handled{0};
  m.msg_handler.RegisterHandler({50001, [&](std::shared_ptr<ipc::IpcPacket>) {
                                   // The pause makes handlers overlap, so the thread count has a
                                   // reason to climb towards the cap.
                                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                   ++handled;
                                   return true;
                                 }});
  m.Init(ClientType::Installer);
  conn::channel tx("Installer", true, conn::sender);
  const std::string text = PeerPacket(50001, 1);
  // One sender serves the whole flood, where SendRaw would open a channel per packet. The first
  // failed send ends the test, because the count could then no longer reach 10000.
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(tx.send(text.c_str(), text.size() + 1, 5000));
  // The pauses alone add up to 10000 * 2 ms = 20 s if run one after another, so the limit is well
  // above the default 10 s.
  EXPECT_TRUE(Eventually([&] { return handled == 10000; }, std::chrono::seconds(60)));
  EXPECT_LE(m.handler_threads.peak(), ipc::IpcManager::kMaxHandlerThreads);
  EXPECT_GT(m.handler_threads.peak(), 1u);
}

TEST_F(Manager, QueriesAreAnsweredBetweenProcessesAndTimeOutWithoutAResponder) {
  Signal asked;
  Signal ready;
  // Forked before this process calls Init, since a fork carries over only the calling thread and
  // the child needs a manager of its own. Expectations that fail in the child would not reach the
  // parent, so each failed step returns its own number as exit status.
  const pid_t asker = ForkChild([&] {
    ready.Wait();
    auto& m = ipc::IpcManager::GetInstance();
    m.Init(ClientType::Installer);
    auto answered = ipc::IpcQuerier::Query<json>(ClientType::InstallerDownloader, ipc::QueryId::StopDownload,
                                                 json{{"channel_id", 80000}}, 5000, true);
    const std::optional<json> answer = answered.get();
    // An empty optional means no answer came; a JSON null is the answer the handler really gives.
    // The two must stay distinct.
    if (!answer || !answer->is_null()) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    // Nothing responds to 12345. A timeout of 0 does not mean waiting for ever: the query ends
    // with status 3 within 2.5 s.
    const ipc::QueryResult none = ipc::IpcQuerier::DoQuery(ClientType::InstallerDownloader, 12345, nullptr, 0, true);
    const auto waited = std::chrono::steady_clock::now() - t0;
    if (none.status != 3 || waited > std::chrono::milliseconds(2500)) return 2;
    // 10007 is no known client type, so the query ends with status 2, distinct from the 3 of a
    // query left unanswered.
    if (ipc::IpcQuerier::DoQuery(static_cast<ClientType>(10007), 50001, nullptr, 100, true).status != 2) return 3;
    asked.Notify();
    return 0;
  });
  // Before Init the manager is not running, which gives status 4, the same as a Stop in the middle
  // of a query.
  EXPECT_EQ(ipc::IpcQuerier::DoQuery(ClientType::InstallerDownloader, 50001, nullptr, 100, true).status, 4);
  auto& m = ipc::IpcManager::GetInstance();
  std::atomic<int> asks{0};
  m.query_responser.RegisterHandler({50001, [&](const json& data) {
                                       // A wrong payload adds 100 instead of 1, so the final 1
                                       // proves both a single call and the right data.
                                       asks += data.at("channel_id") == 80000 ? 1 : 100;
                                       return json(nullptr);
                                     }});
  m.Init(ClientType::InstallerDownloader);
  ready.Notify();
  EXPECT_EQ(WaitChild(asker), 0);
  EXPECT_TRUE(asked.Wait());
  EXPECT_EQ(asks, 1);
}

TEST_F(Manager, StopDuringAQueryEndsItWithStatusFour) {
  auto& m = ipc::IpcManager::GetInstance();
  m.Init(ClientType::Installer);
  conn::channel silent_peer("InstallerDownloader", true, conn::receiver);  // takes the query, never answers
  auto pending = std::async(std::launch::async, [] {
    return ipc::IpcQuerier::DoQuery(ClientType::InstallerDownloader, 424, nullptr, 20000, true).status;
  });
  // Gives the other thread time to send and start waiting. Had Stop come first, status 4 would
  // only show that the manager was not running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  m.Stop();
  EXPECT_EQ(pending.get(), 4);
  // Far below the 20 s timeout of the query, so it was Stop that ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

}  // namespace
