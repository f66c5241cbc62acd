// The front end's IPC inputs: malformed or out-of-range records are dropped, valid ones reach
// the front end through its gate, and a closed gate lets nothing through.
#include "src/wrapper/install_ipc_inputs.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "src/global_config.h"
#include "src/impl/install_interface.h"

namespace {

using nlohmann::json;

// Records what comes through the gate so that tests can inspect it. Calls may arrive on another
// thread, hence the mutex around both lists.
class FakeFrontEnd : public IInstallNotify {
 public:
  void OnInstallNotify(const InstallNotifyInfo&) override {}
  void HandleInstallNotify(const InstallNotifyInfo&) override {}
  void HandleAppNotify(const InstallerAppInstallState&) override {}
  void OnAppNotify(const InstallerAppInstallState& state) override {
    {
      // The lock is released before the wait below, so a test can see the recorded state while the
      // call is still being held.
      std::lock_guard lock(mutex);
      app_states.push_back(state);
    }
    if (block_app_notify) block_app_notify->get_future().wait();
  }
  void OnUserInstallCtrl(const InstallCtrl& ctrl) override {
    std::lock_guard lock(mutex);
    ctrls.push_back(ctrl);
  }
  std::mutex mutex;
  std::vector<InstallerAppInstallState> app_states;
  std::vector<InstallCtrl> ctrls;
  // When set, OnAppNotify does not return until the promise is fulfilled. A promise hands out its
  // future once, so one promise can hold one call.
  std::promise<void>* block_app_notify = nullptr;
};

// A valid record without the optional app_type and engine_name. Progress, sizes and speed are
// strings, as the handler requires.
json AppState() {
  return {{"app_id", "com.a"},      {"state", "downloading"},      {"progress", "42"},
          {"completed_size", "420"}, {"total_size", "1000"},       {"download_speed", "10"},
          {"is_installing_engine", false}};
}

class IpcInputsTest : public ::testing::Test {
 protected:
  FakeFrontEnd front_end;
  // The gate keeps a plain pointer to the front end, which is declared first and so is built
  // before the gate.
  std::shared_ptr<IpcInputGate> gate = std::make_shared<IpcInputGate>(&front_end);
};

TEST_F(IpcInputsTest, AppStateReachesTheFrontEndWithItsOptionalDefaults) {
  ASSERT_TRUE(AppStateHandler{gate}(AppState()));
  json full = AppState();
  full["app_type"] = 3;
  full["engine_name"] = "qorn";
  ASSERT_TRUE(AppStateHandler{gate}(full));
  ASSERT_EQ(front_end.app_states.size(), 2u);
  const auto& plain = front_end.app_states[0];
  EXPECT_EQ(plain.app_id, "com.a");
  EXPECT_EQ(plain.progress, "42");
  EXPECT_FALSE(plain.is_installing_engine);
  EXPECT_EQ(plain.app_type, 0);
  EXPECT_EQ(plain.engine_name, "");
  EXPECT_EQ(front_end.app_states[1].app_type, 3);
  EXPECT_EQ(front_end.app_states[1].engine_name, "qorn");
}

TEST_F(IpcInputsTest, MalformedAppStatesAreDropped) {
  std::vector<json> bad;
  // One missing key at a time: an identifier, the boolean and one of the numeric strings. Each is
  // required, so its absence drops the whole record.
  for (const char* key : {"app_id", "is_installing_engine", "total_size"}) {
    bad.push_back(AppState());
    bad.back().erase(key);
  }
  bad.push_back(AppState());
  bad.back()["progress"] = 42;
  bad.push_back(AppState());
  bad.back()["is_installing_engine"] = "false";
  bad.push_back(AppState());
  bad.back()["app_type"] = "3";
  bad.push_back(AppState());
  // 4294967296 is 2^32, which would turn into a valid-looking 0 if it were cut to 32 bits.
  bad.back()["app_type"] = 4294967296ull;
  bad.push_back(json::array());
  bad.push_back(nullptr);
  for (const auto& data : bad) EXPECT_FALSE(AppStateHandler{gate}(data)) << data.dump();
  EXPECT_TRUE(front_end.app_states.empty());
}

TEST_F(IpcInputsTest, ControlRequestsAreReadStrictly) {
  EXPECT_TRUE(InstallCtrlHandler{gate}({{"code", 1}, {"app_id", "com.a"}, {"source", "abc"}}));
  EXPECT_TRUE(InstallCtrlHandler{gate}({{"code", 2}}));
  // The values are close to valid ones: 1.0 is a float although whole, 4294967298 is 2^32 + 2 and
  // would wrap to the stop code 2, and -2147483649 is one below the smallest 32-bit integer. A
  // wrong optional field, such as source 7, drops the record even though its code is good.
  for (const json& data : {json{{"app_id", "com.a"}}, json{{"code", "1"}}, json{{"code", 1.0}},
                           json{{"code", 4294967298ull}}, json{{"code", -2147483649ll}},
                           json{{"code", 1}, {"source", 7}}, json("code")}) {
    EXPECT_FALSE(InstallCtrlHandler{gate}(data)) << data.dump();
  }
  ASSERT_EQ(front_end.ctrls.size(), 2u);
  EXPECT_EQ(front_end.ctrls[0].code, 1);
  EXPECT_EQ(front_end.ctrls[0].app_id, "com.a");
  EXPECT_EQ(front_end.ctrls[0].source, "abc");
  EXPECT_EQ(front_end.ctrls[1].code, 2);
  // Absent optional fields stay unset, distinct from empty strings.
  EXPECT_FALSE(front_end.ctrls[1].app_id);
  EXPECT_FALSE(front_end.ctrls[1].source);
}

TEST_F(IpcInputsTest, AStopQueryForThisChannelStopsAndEveryQueryIsAnsweredWithNull) {
  g_global_config->install_config.channel_id = 80000;
  g_global_config->install_config.app_id = "com.a";
  g_global_config->sdk_product = "abc";
  // None of these equals channel 80000 as an integer; 80000.5 would match if it were truncated.
  // The answer is null either way, so only the recorded controls tell a match from a miss.
  for (const json& data : {json{{"channel_id", 80001}}, json::object(), json{{"channel_id", "80000"}},
                           json{{"channel_id", -80000}}, json{{"channel_id", 80000.5}}, json(nullptr)}) {
    EXPECT_EQ(StopQueryResponder{gate}(data), nullptr) << data.dump();
  }
  EXPECT_TRUE(front_end.ctrls.empty());

  EXPECT_EQ(StopQueryResponder{gate}({{"channel_id", 80000}}), nullptr);
  ASSERT_EQ(front_end.ctrls.size(), 1u);
  // The query carries just a channel, so the stop request takes its app_id and source from the
  // global configuration.
  EXPECT_EQ(front_end.ctrls[0].code, 2);
  EXPECT_EQ(front_end.ctrls[0].app_id, "com.a");
  EXPECT_EQ(front_end.ctrls[0].source, "abc");
}

TEST_F(IpcInputsTest, ClosingTheGateWaitsForCallsInFlightAndLetsNoMoreThrough) {
  std::promise<void> release;
  front_end.block_app_notify = &release;
  std::thread handler([&] { AppStateHandler{gate}(AppState()); });
  // Waits until the handler is inside OnAppNotify; closing earlier could shut the gate before the
  // call entered it.
  while (true) {
    std::lock_guard lock(front_end.mutex);
    if (!front_end.app_states.empty()) break;
  }
  auto closed = std::async(std::launch::async, [&] { gate->Close(); });
  // Still waiting after 100 ms means Close is held by the call in flight. Fulfilling the promise
  // lets the call return, and Close after it.
  EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  closed.wait();
  handler.join();

  // Cleared so that a call wrongly let through shows up in the counts below; asking the used
  // promise for its future again would throw instead.
  front_end.block_app_notify = nullptr;
  EXPECT_FALSE(AppStateHandler{gate}(AppState()));
  EXPECT_FALSE(InstallCtrlHandler{gate}({{"code", 1}}));
  EXPECT_EQ(StopQueryResponder{gate}({{"channel_id", 80000}}), nullptr);
  EXPECT_EQ(front_end.app_states.size(), 1u);
  EXPECT_TRUE(front_end.ctrls.empty());
}

}  // namespace
