// The front-end base: which control requests act, and how Exit ends a task that finishes,
// one that does not, and the same Exit called from two threads at once.
#include "src/wrapper/install_wrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ipc/ipc_manager.h"
#include "report_events/report_mgr.h"
#include "foundation/path_manager.h"
#include "tests/src/impl/test_engine.h"

namespace {

using testing_support::RecordingFrontEnd;
using testing_support::TestEngine;
using Clock = std::chrono::steady_clock;

// Counts the "rk_error" events of the process.
class ErrorEvents {
 public:
  // The observer captures this, so it must not outlive the object. The destructor takes it away
  // again.
  ErrorEvents() {
    ReportMgr::GetInstance().SetObserver([this](const std::string& name, const auto&) {
      if (name == "rk_error") ++count_;
    });
  }
  ~ErrorEvents() { ReportMgr::GetInstance().SetObserver(nullptr); }
  int count() const { return count_.load(); }

 private:
  // Atomic because the events may be reported from a thread other than the one that reads the
  // count.
  std::atomic<int> count_{0};
};

// Waits until only the test holds the engine, i.e. a detached worker has let go of it.
void WaitForWorkerToLetGo(const std::shared_ptr<TestEngine>& engine) {
  while (engine.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class InstallWrapperTest : public ::testing::Test {
 protected:
  // Restores the process-wide values that the control requests are compared with and that Exit
  // writes to.
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    g_global_config->install_action = 0;
    g_global_config->exit_code = 0;
    g_global_config->install_config.app_id = "com.example.app";
    g_global_config->sdk_product = "abc";
  }
  // A member initialiser runs before SetUp, so this front end is built before the values above are
  // set. A test that needs them at construction has to set them first and make its own front end,
  // as the download-only test at the end does.
  std::shared_ptr<RecordingFrontEnd> front_end = MakeFrontEnd<RecordingFrontEnd>();
};

// A request acts only if both its app id and its source equal the configured ones, with case
// counted. An absent value matches an empty configured one and nothing else. Code 0 resumes, 1
// pauses, 2 stops, and 3 and -1 do nothing.
TEST_F(InstallWrapperTest, ControlRequestsActOnlyForThisAppAndProduct) {
  const std::optional<std::string> none;
  const struct {
    std::string config_app_id, config_sdk_product;
    int32_t code;
    std::optional<std::string> app_id, source;
    int resumes, pauses, stops;
  } cases[] = {
      {"com.example.app", "abc", 1, "com.example.app", "abc", 0, 1, 0},
      {"com.example.app", "abc", 1, "com.example.app", "xyz", 0, 0, 0},
      {"com.example.app", "abc", 1, "com.example.APP", "abc", 0, 0, 0},
      {"com.example.app", "abc", 0, "com.example.app", "abc", 1, 0, 0},
      {"com.example.app", "abc", 2, "com.example.app", "abc", 0, 0, 1},
      {"com.example.app", "abc", 3, "com.example.app", "abc", 0, 0, 0},
      {"com.example.app", "abc", -1, "com.example.app", "abc", 0, 0, 0},
      {"", "abc", 1, none, "abc", 0, 1, 0},
      {"com.example.app", "abc", 1, none, "abc", 0, 0, 0},
      {"com.example.app", "", 1, "com.example.app", none, 0, 1, 0},
      {"com.example.app", "abc", 1, "com.example.app", none, 0, 0, 0},
  };
  for (const auto& c : cases) {
    g_global_config->install_config.app_id = c.config_app_id;
    g_global_config->sdk_product = c.config_sdk_product;
    // A new front end and engine for each case keep the counts at 0 or 1 and a stop in one case
    // from affecting the next.
    auto wrapper = MakeFrontEnd<RecordingFrontEnd>();
    auto engine = std::make_shared<TestEngine>(wrapper, TestEngine::Script{});
    wrapper->SetInstall(engine);
    InstallCtrl ctrl;
    ctrl.code = c.code;
    ctrl.app_id = c.app_id;
    ctrl.source = c.source;
    wrapper->OnUserInstallCtrl(ctrl);
    EXPECT_EQ(engine->resumes, c.resumes) << c.code << " " << c.app_id.value_or("-") << " " << c.source.value_or("-");
    EXPECT_EQ(engine->pauses, c.pauses) << c.code;
    EXPECT_EQ(engine->stops, c.stops) << c.code;
    // Of the three requests only a stop also finishes the front end.
    EXPECT_EQ(wrapper->finished.load(), c.stops == 1);
  }
  // Without an engine a request has nothing to act on.
  InstallCtrl stop;
  stop.code = 2;
  EXPECT_NO_FATAL_FAILURE(front_end->OnUserInstallCtrl(stop));
  EXPECT_FALSE(front_end->finished.load());
}

// First checks that the requests change the engine's control value, then that a running task
// really holds until the resume arrives.
TEST_F(InstallWrapperTest, PauseHoldsTheTaskUntilResume) {
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{});
  front_end->SetInstall(engine);
  InstallCtrl ctrl;
  ctrl.app_id = "com.example.app";
  ctrl.source = "abc";
  ctrl.code = 1;
  front_end->OnUserInstallCtrl(ctrl);
  EXPECT_EQ(engine->control(), kControlPause);
  ctrl.code = 0;
  front_end->OnUserInstallCtrl(ctrl);
  EXPECT_EQ(engine->control(), kControlRun);

  auto held = std::make_shared<TestEngine>(front_end, TestEngine::Script{.wait_for_control = true});
  // Replaces the first engine, so the second resume below goes to this one.
  front_end->SetInstall(held);
  ASSERT_TRUE(front_end->StartWorker());
  while (front_end->states().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Gives a task that does not hold enough time to report another state, which the next check
  // would then find after Start.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(front_end->states(), std::vector<InstallState>{InstallState::Start});
  ctrl.code = 0;
  front_end->OnUserInstallCtrl(ctrl);
  front_end->WaitUntilEnded();
  EXPECT_EQ(front_end->states().back(), InstallState::Done);
}

TEST_F(InstallWrapperTest, ExitAfterTheLastStateJoinsTheWorker) {
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{});
  front_end->SetInstall(engine);
  // Runs the whole install on this thread's behalf and returns when it is over, so the checks
  // below need no waiting.
  front_end->Exec();
  EXPECT_TRUE(front_end->finished.load());
  EXPECT_EQ(engine.use_count(), 2);  // the front end's and ours: the worker is gone
  EXPECT_EQ(engine->state(), InstallState::Done);
  EXPECT_EQ(g_global_config->exit_code, 0);
  EXPECT_FALSE(front_end->StartWorker());  // no second run after Exit
}

// Exit of a task that does not end: the stored exit code before and after, and whether the
// error event goes out.
struct HangCase {
  // A stored code of 0 or 102 is replaced by 103 and one error event goes out. A code that already
  // names another failure, here 7, is kept and no event is sent.
  int32_t code_before, code_after;
  int events;
};

class ExitOfAHangingTask : public InstallWrapperTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(ExitOfAHangingTask, WaitsThreeSecondsThenDetachesWithTheExitCodeRule) {
  // Declared before the engine, so it is destroyed after it and still observes while the detached
  // worker finishes.
  ErrorEvents events;
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{.hang = true});
  front_end->SetInstall(engine);
  ASSERT_TRUE(front_end->StartWorker());
  // Written after the worker has started and before Exit, so it is the value that Exit finds.
  g_global_config->exit_code = GetParam().code_before;

  const auto start = Clock::now();
  front_end->Exit();
  // Only a lower bound, with 100 ms of slack below the three seconds for the precision of the
  // timers.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900));
  // Exit asks the task to stop once and then waits. It does not repeat the request.
  EXPECT_EQ(engine->stops, 1);
  EXPECT_EQ(g_global_config->exit_code, GetParam().code_after);
  EXPECT_EQ(events.count(), GetParam().events);

  // The detached worker keeps the engine alive after the front end is gone.
  front_end.reset();
  // One reference is the test's, the other the worker's, which still runs inside the engine.
  EXPECT_GE(engine.use_count(), 2);
  // Lets the hanging run return. It has to come before the wait below, which has no time limit and
  // would otherwise never end.
  engine->Release();
  WaitForWorkerToLetGo(engine);
}

// The stored code becomes part of the test name, as in "From102", so each case needs a different
// one and a minus sign would not be allowed in the name.
INSTANTIATE_TEST_SUITE_P(ExitCodes, ExitOfAHangingTask,
                         ::testing::Values(HangCase{0, 103, 1}, HangCase{102, 103, 1}, HangCase{7, 7, 0}),
                         [](const auto& info) { return "From" + std::to_string(info.param.code_before); });

// Both calls meet a worker that will not end, and the outcome must be that of a single Exit: one
// change of the exit code and one event.
TEST_F(InstallWrapperTest, TwoConcurrentExitsDetachAHangingWorkerOnce) {
  ErrorEvents events;
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{.hang = true});
  front_end->SetInstall(engine);
  ASSERT_TRUE(front_end->StartWorker());

  // Stands for the IPC thread, on which a stop request can arrive while the front end is already
  // exiting.
  std::thread ipc_thread([&] { front_end->Exit(); });
  front_end->Exit();
  ipc_thread.join();
  EXPECT_EQ(g_global_config->exit_code, 103);
  EXPECT_EQ(events.count(), 1);

  // Destroying a std::thread that is still joinable terminates the process, so this line would
  // bring the test down if neither Exit had detached the worker.
  front_end.reset();  // nothing joinable is left behind
  engine->Release();
  WaitForWorkerToLetGo(engine);
}

TEST_F(InstallWrapperTest, TwoConcurrentExitsJoinAFinishingWorkerOnce) {
  // Fifty progress steps keep the task busy for a while, so the two calls are likely to meet a
  // worker that is still running but will end in time.
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{.progress_steps = 50});
  front_end->SetInstall(engine);
  ASSERT_TRUE(front_end->StartWorker());
  std::thread ipc_thread([&] { front_end->Exit(); });
  front_end->Exit();
  ipc_thread.join();
  // The front end's reference and the test's. The worker's is gone, so it has been joined and not
  // detached.
  EXPECT_EQ(engine.use_count(), 2);
  // The stop may reach the task before or after its last step, so the test accepts any final state
  // and does not name one.
  EXPECT_TRUE(IsTerminalState(engine->state()));
}

// The worker is still waiting when the front end goes away, and no Exit is called by the test.
TEST_F(InstallWrapperTest, AFrontEndReleasedWithARunningTaskEndsItFirst) {
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{.wait_for_control = true});
  front_end->SetInstall(engine);
  ASSERT_TRUE(front_end->StartWorker());
  front_end.reset();
  // Removed and not Done: the release stopped the task instead of waiting for it to complete.
  EXPECT_EQ(engine->state(), InstallState::Removed);
  // Only the test's reference is left, so the worker has ended together with the front end.
  EXPECT_EQ(engine.use_count(), 1);
}

// The IPC layer keeps the first registration of an id for the life of the process, so each
// case runs in a process of its own.
std::shared_ptr<ipc::IpcPacket> Packet(int32_t msg_id, nlohmann::json data, ipc::ClientType from) {
  // The receiver is fixed to the installer, so the cases vary only the sender, the message id and
  // the data.
  return std::make_shared<ipc::IpcPacket>(from, ipc::ClientType::Installer, msg_id, std::move(data), false);
}

TEST_F(InstallWrapperTest, IpcInputsReachTheFrontEndUntilItIsReleased) {
  auto& manager = ipc::IpcManager::GetInstance();
  // The handlers are kept in local variables so that the same ones can be called again after the
  // front end is gone.
  const auto app_state = manager.msg_handler.Find(50001);
  const auto control = manager.msg_handler.Find(50002);
  ASSERT_TRUE(app_state && control);
  EXPECT_FALSE(manager.query_responser.Find(50001));  // not a download-only run

  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{});
  front_end->SetInstall(engine);
  const nlohmann::json state = {{"app_id", "a"},          {"state", "s"},      {"progress", "1"},
                                {"completed_size", "1"}, {"total_size", "2"}, {"download_speed", "0"},
                                {"is_installing_engine", true}};
  EXPECT_TRUE(app_state(Packet(50001, state, ipc::ClientType::AppStore)));
  // The app id and the source match the values from SetUp. With others the handler would have
  // nothing to pass on to the engine.
  const nlohmann::json pause = {{"code", 1}, {"app_id", "com.example.app"}, {"source", "abc"}};
  EXPECT_TRUE(control(Packet(50002, pause, ipc::ClientType::VelmoraSdk)));
  EXPECT_EQ(front_end->app_states().size(), 1u);
  EXPECT_EQ(engine->pauses, 1);

  front_end.reset();
  // The handlers are still registered and callable, but with the front end gone they have to
  // refuse the packet instead of reaching for it.
  EXPECT_FALSE(app_state(Packet(50001, state, ipc::ClientType::AppStore)));
  EXPECT_FALSE(control(Packet(50002, pause, ipc::ClientType::VelmoraSdk)));
  EXPECT_EQ(engine->pauses, 1);
}

// The data is valid in every case, so the sender alone decides whether the handler returns true.
TEST_F(InstallWrapperTest, IpcInputsAreTakenOnlyFromTheTypesThatSendThem) {
  auto& manager = ipc::IpcManager::GetInstance();
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{});
  front_end->SetInstall(engine);
  const nlohmann::json state = {{"app_id", "a"},          {"state", "s"},      {"progress", "1"},
                                {"completed_size", "1"}, {"total_size", "2"}, {"download_speed", "0"},
                                {"is_installing_engine", true}};
  const nlohmann::json pause = {{"code", 1}, {"app_id", "com.example.app"}, {"source", "abc"}};
  using ipc::ClientType;
  const struct {
    int32_t msg_id;
    ClientType from;
    bool taken;
  } cases[] = {
      {50001, ClientType::AppStore, true},      {50001, ClientType::VelmoraSdk, false},
      {50001, ClientType::Installer, false},    {50001, ClientType::Unknown, false},
      {50002, ClientType::VelmoraSdk, true},    {50002, ClientType::VedSdk, true},
      {50002, ClientType::AppStore, false},     {50002, ClientType::InstallerDownloader, false},
      {50002, ClientType::Unknown, false},
  };
  for (const auto& c : cases) {
    const auto handler = manager.msg_handler.Find(c.msg_id);
    // Picks the data that belongs to the message id, so that no packet is refused for its content.
    EXPECT_EQ(handler(Packet(c.msg_id, c.msg_id == 50001 ? state : pause, c.from)), c.taken)
        << c.msg_id << " from " << static_cast<int32_t>(c.from);
  }
  // Checks the effect as well as the return value: one of the four app states and two of the five
  // pause requests come from an accepted sender.
  EXPECT_EQ(front_end->app_states().size(), 1u);
  EXPECT_EQ(engine->pauses, 2);
}

// Does not use the fixture, because the action must already be 1 when the front end is made: that
// is what registers the responder for the query.
TEST(FrontEndStopQuery, ADownloadOnlyRunIsStoppedByALaterInstallerOfItsChannel) {
  PathManager::Instance().Init(u"Velmora");
  g_global_config->install_action = 1;
  g_global_config->install_config.channel_id = 80000;
  g_global_config->install_config.app_id = "com.example.app";
  g_global_config->sdk_product = "abc";
  auto front_end = MakeFrontEnd<RecordingFrontEnd>();
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{});
  front_end->SetInstall(engine);
  const auto responder = ipc::IpcManager::GetInstance().query_responser.Find(50001);
  ASSERT_TRUE(responder);
  // The reply is null whether or not the channel matches, so only the engine's stop count tells
  // the two apart. 80001 is not the configured 80000 and leaves the task running.
  EXPECT_EQ(responder({{"channel_id", 80001}}), nullptr);
  EXPECT_EQ(engine->stops, 0);
  EXPECT_EQ(responder({{"channel_id", 80000}}), nullptr);
  EXPECT_EQ(engine->stops, 1);
  // The query ends the front end as well as the task, just like a stop request does.
  EXPECT_TRUE(front_end->finished.load());
}

}  // namespace
