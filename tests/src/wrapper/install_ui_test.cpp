// The installer windows' base on the normal window's layout, run modally on the test's thread
// while a second thread acts as the person (or as the engine and the IPC hub): the close rules,
// the close timer, Exit from two threads, the notices, the feedback group and the agreement row.
#include "src/wrapper/install_ui.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "foundation/path_manager.h"
#include "platform/duilib/window_registry.h"
#include "platform/thread_ids.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "report_events/report_mgr.h"
#include "src/global_config.h"
#include "tests/platform/duilib/tree_dump.h"
#include "tests/src/impl/test_engine.h"
#include "tests/src/wrapper/test_install_window.h"
#include "tests/src/wrapper/window_fixture.h"

namespace {

namespace driver = DuiLib::driver;
constexpr auto Find = kit_testing::FindNode;
using nlohmann::json;
using testing_support::TestEngine;

using window_testing::kWindow;
using window_testing::TestInstallWindow;
constexpr char16_t kBox[] = u"velmora_install_messagebox";

// The report events of the window and its boxes, as "name card/element setup=...".
class Reports : public window_testing::ReportLines {
 public:
  // Keeps the setup field in the recorded lines, which the agreement test compares.
  Reports() : ReportLines({"setup"}) {}
  std::vector<std::string> Clicks() const { return Starting("rk_clck"); }
};

// Runs fn on the window's own thread, where its state may be touched. The cast is unchecked, so
// hwnd must belong to a TestInstallWindow and not to a message box. fn is captured by reference
// and has to have run before this returns.
template <typename Fn>
void OnUi(DuiLib::HWND hwnd, Fn fn) {
  driver::RunOnWindowThread(hwnd, [&](DuiLib::WindowImplBase& w) { fn(static_cast<TestInstallWindow&>(w)); });
}

InstallNotifyInfo Notice(InstallState state) {
  InstallNotifyInfo info;
  info.state = state;
  return info;
}

// Exec blocks the test's thread, so the person thread is started first and must end the window, or
// the test would hang. Tests that read results shared with that thread join it themselves.
class InstallUITest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(window_testing::UseProgramSkin()); }
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    window_testing::ResetWindowsConfig();
  }
  void TearDown() override {
    // Covers tests that return without joining; destroying a thread that is still joinable would
    // terminate the program.
    if (person.joinable()) person.join();
  }
  // Ends a window that is still up: unblocked and exiting, its close goes through.
  static void EndWindow(const std::shared_ptr<TestInstallWindow>& window, DuiLib::HWND hwnd) {
    window_testing::EndWindow(*window, hwnd);
  }

  std::thread person;
  Reports reports;
};

// Each row opens a new window in one phase, closes it as a person would and checks whether the
// quit box came and whether the window went. In the start and download stages the answer decides;
// in the install stage the close is ignored; when exiting it passes without a question.
TEST_F(InstallUITest, WhatAClosingDoesInEachPhase) {
  enum class Phase { kStart, kDownloading, kBlocked, kExiting };
  const struct {
    const char* name;
    Phase phase;
    const char16_t* answer;  // the quit box's button; null when no box may come
    bool window_closes;
  } cases[] = {
      {"start, cancel", Phase::kStart, u"cancel_btn", false},
      {"start, the box's close button", Phase::kStart, u"close_btn", false},
      {"start, confirm", Phase::kStart, u"confirm_btn", true},
      {"download stage, confirm", Phase::kDownloading, u"confirm_btn", true},
      {"download stage, cancel", Phase::kDownloading, u"cancel_btn", false},
      {"install stage", Phase::kBlocked, nullptr, false},
      {"exiting", Phase::kExiting, nullptr, true},
  };
  for (const auto& c : cases) {
    // A log for each row, so that its count starts at zero.
    Reports log;
    auto window = MakeFrontEnd<TestInstallWindow>();
    // The scripted task waits for a control request, which keeps the download stage open while the
    // box is answered.
    auto engine = std::make_shared<TestEngine>(window, TestEngine::Script{.wait_for_control = true});
    window->SetInstall(engine);
    person = std::thread([&] {
      const DuiLib::HWND hwnd = driver::WaitForWindow(kWindow);
      if (c.phase == Phase::kDownloading) OnUi(hwnd, [](TestInstallWindow& w) { ASSERT_TRUE(w.StartWorkerForTest()); });
      if (c.phase == Phase::kBlocked) OnUi(hwnd, [](TestInstallWindow& w) { w.BlockClose(true); });
      if (c.phase == Phase::kExiting) window->finished = true;
      // A person's close: the close button when there is one, else what the desktop sends.
      if (!driver::Click(hwnd, u"close_btn")) platform::PostMessageW(hwnd, DuiLib::WM_CLOSE, 1, 0);
      if (c.answer) {
        const DuiLib::HWND box = driver::WaitForWindow(kBox);
        EXPECT_EQ(Find(json::parse(driver::DumpTree(box))["root"], "content_label")["text"], "确定要退出安装沃岚星匣程序吗？");
        driver::Click(box, c.answer);
        driver::WaitUntilGone(box);
      }
      if (c.window_closes) {
        driver::WaitUntilGone(hwnd);
        return;
      }
      // Lets the window work through pending messages first; otherwise a close or a box still on
      // its way would be missed by the checks below.
      driver::Sync(hwnd);
      EXPECT_TRUE(platform::IsWindow(hwnd)) << c.name;
      EXPECT_EQ(platform::FindWindowByClass(kBox), nullptr) << c.name;
      EndWindow(window, hwnd);
    });
    window->Exec();
    // The thread variable is assigned again in the next round, and assigning over a joinable
    // thread terminates the program.
    person.join();
    // The click is reported only when the question is asked, so the blocked and exiting rows
    // expect no line.
    const bool quit_asked = c.phase == Phase::kStart || c.phase == Phase::kDownloading;
    EXPECT_EQ(log.Count("rk_clck install_start_card/close_btn"), quit_asked ? 1 : 0) << c.name;
    // Confirming during the download has to stop the engine before Exec returns, so the state and
    // the exit code can be read here without waiting.
    if (c.window_closes && c.phase == Phase::kDownloading) {
      EXPECT_EQ(engine->state(), InstallState::Removed) << c.name;  // stopped, waited for and joined
      EXPECT_EQ(g_global_config->exit_code.load(), 102) << c.name;
    }
    window->Exit();  // ends a worker that is still waiting
  }
}

TEST_F(InstallUITest, ASecondCloseWhileTheQuitBoxIsUpStacksNoSecondBox) {
  auto window = MakeFrontEnd<TestInstallWindow>();
  person = std::thread([&] {
    const DuiLib::HWND hwnd = driver::WaitForWindow(kWindow);
    driver::Click(hwnd, u"close_btn");
    const DuiLib::HWND box = driver::WaitForWindow(kBox);
    // The store's "exit" notice or the desktop asks again while the question is up.
    platform::PostMessageW(hwnd, DuiLib::WM_CLOSE, 1, 0);
    // After this the posted close has been handled, so a second box would already be in the
    // registry.
    driver::Sync(hwnd);
    int boxes = 0;
    for (const DuiLib::HWND w : DuiLib::detail::WindowRegistry::Get().All())
      boxes += DuiLib::detail::WindowRegistry::Get().Find(w)->class_name == kBox;
    EXPECT_EQ(boxes, 1);
    driver::Click(box, u"confirm_btn");
  });
  window->Exec();
  // The second request is not reported either: one question, one click line.
  EXPECT_EQ(reports.Count("rk_clck install_start_card/close_btn"), 1);
}

// The person thread starts an IPC thread that sends the stop code 2 and meanwhile calls Exit on
// the window's thread. Either may come first; the engine must still see a single stop.
TEST_F(InstallUITest, ExitFromTheIpcThreadAndTheUiThreadAtOnceRunsOnce) {
  auto window = MakeFrontEnd<TestInstallWindow>();
  auto engine = std::make_shared<TestEngine>(window, TestEngine::Script{.wait_for_control = true});
  window->SetInstall(engine);
  person = std::thread([&] {
    const DuiLib::HWND hwnd = driver::WaitForWindow(kWindow);
    OnUi(hwnd, [](TestInstallWindow& w) { ASSERT_TRUE(w.StartWorkerForTest()); });
    std::thread ipc([&] {
      InstallCtrl stop;
      stop.code = 2;
      window->OnUserInstallCtrl(stop);
    });
    OnUi(hwnd, [](TestInstallWindow& w) { w.Exit(); });
    ipc.join();
  });
  window->Exec();
  // Exec may return while the IPC thread is still inside its call, so the counts are read only
  // after the join.
  person.join();
  EXPECT_EQ(engine->stops, 1);
  EXPECT_EQ(reports.Count("rk_imp_end install_start_card/install_btn"), 1);  // the card's end, reported once
  EXPECT_EQ(engine->state(), InstallState::Removed);
}

TEST_F(InstallUITest, NoticesReachTheUiThreadWhileTheWindowIsThereAndNothingAfter) {
  auto window = MakeFrontEnd<TestInstallWindow>();
  // Taken on the thread that runs Exec, to prove below that the notices really are sent from a
  // different one.
  const uint32_t ui_thread = platform::CurrentThreadId();
  person = std::thread([&] {
    const DuiLib::HWND hwnd = driver::WaitForWindow(kWindow);
    EXPECT_NE(platform::CurrentThreadId(), ui_thread);
    window->OnInstallNotify(InstallNotifyInfo{InstallState::Active, data::ComponentType::Store, 50.0, std::nullopt});
    InstallerAppInstallState app;
    app.state = "app_downloading";
    window->OnAppNotify(app);
    // The notices are posted, not handled in the call; without this Sync the window could close
    // before they are read.
    driver::Sync(hwnd);
    EndWindow(window, hwnd);
  });
  window->Exec();
  person.join();
  EXPECT_EQ(window->handled, std::vector<InstallState>{InstallState::Active});
  EXPECT_EQ(window->apps, std::vector<std::string>{"app_downloading"});
  // The window is gone: the copies cannot be posted and are freed on the sender's side.
  window->OnInstallNotify(Notice(InstallState::Done));
  window->OnAppNotify(InstallerAppInstallState{});
  EXPECT_EQ(window->handled.size(), 1u);
}

// The wait is 20 seconds for each component: three give 60000 ms. The test moves a simulated
// clock, so it does not really wait.
TEST_F(InstallUITest, TheCloseTimerBringsTheButtonBackOnceAfterTwentySecondsPerComponent) {
  for (const size_t components : {size_t{3}, size_t{0}}) {
    auto window = MakeFrontEnd<TestInstallWindow>();
    TestEngine::Script script;
    // Only the number of components is set; their contents stay at the defaults.
    script.components.resize(components);
    window->SetInstall(std::make_shared<TestEngine>(window, script));
    const int64_t period = components ? 60000 : 10;  // an empty list: the system's shortest timer
    person = std::thread([&] {
      const DuiLib::HWND hwnd = driver::WaitForWindow(kWindow);
      const auto close_shown = [&] {
        return Find(json::parse(driver::DumpTree(hwnd))["root"], "close_btn")["visible"].get<bool>();
      };
      // The start of the install hides the close button and starts the timer.
      window->OnInstallNotify(Notice(InstallState::BeginInstall));
      driver::Sync(hwnd);
      EXPECT_FALSE(close_shown());
      // Checks both sides of the limit: with three components the button is still hidden at 59999
      // ms and back at 60000 ms; with none, hidden at 9 ms and back at 10 ms.
      driver::AdvanceClock(period - 1);
      driver::Sync(hwnd);
      EXPECT_FALSE(close_shown());
      driver::AdvanceClock(1);
      driver::Sync(hwnd);
      EXPECT_TRUE(close_shown());
      OnUi(hwnd, [](TestInstallWindow& w) { EXPECT_FALSE(w.close_blocked_); });
      // Blocked again: hidden, and no second timer brings it back.
      OnUi(hwnd, [](TestInstallWindow& w) { w.BlockClose(true); });
      // Twice the period passes, enough for a repeating timer to fire again and show the button.
      driver::AdvanceClock(period * 2);
      driver::Sync(hwnd);
      EXPECT_FALSE(close_shown());
      EndWindow(window, hwnd);
    });
    window->Exec();
    person.join();
  }
}

TEST_F(InstallUITest, TheFeedbackGroupReachesTheWindowOnlyWhileItIsThere) {
  {
    // The function given to the window supplies the group in place of a real lookup.
    auto window = MakeFrontEnd<TestInstallWindow>([] {
      ZVGroupCfg group;
      group.zv_number = "555666777";
      group.zv_group_link = "https://group.example/join?g=555666777";
      return group;
    });
    std::promise<void> ready;
    window->on_feedback_ready = [&ready] { ready.set_value(); };
    person = std::thread([&] {
      const DuiLib::HWND hwnd = driver::WaitForWindow(kWindow);
      // The window is ended only once the group has arrived; ending it sooner would turn this into
      // the late case tested below.
      ready.get_future().wait();
      EndWindow(window, hwnd);
    });
    window->Exec();
    person.join();
    EXPECT_EQ(window->feedback_config().zv_number, "555666777");
  }
  // A group that comes after the window is gone never touches it, before or after the object goes.
  std::promise<void> release;
  // A shared future can be copied into the lookup, so it holds its own copy and does not depend on
  // this test's variables.
  std::shared_future<void> released = release.get_future().share();
  auto window = MakeFrontEnd<TestInstallWindow>([released] {
    released.wait();
    return ZVGroupCfg();
  });
  // The callback shares ownership of the counter, so a late call would still have a valid place to
  // count.
  auto calls = std::make_shared<std::atomic<int>>(0);
  window->on_feedback_ready = [calls] { ++*calls; };
  person = std::thread([&] { EndWindow(window, driver::WaitForWindow(kWindow)); });
  window->Exec();
  person.join();
  // The lookup is let go only after the window has closed, and the object is dropped straight
  // after, so the result can arrive on either side of its destruction.
  release.set_value();
  window.reset();
  EXPECT_EQ(calls->load(), 0);
}

TEST_F(InstallUITest, TheAgreementRowAndTheDisplayName) {
  // Set before the window is made, because the tick has to be there when the window first shows.
  g_global_config->install_config.auto_authorize = 1;
  auto window = MakeFrontEnd<TestInstallWindow>();
  EXPECT_EQ(window->display_name_, u"沃岚星匣");
  person = std::thread([&] {
    const DuiLib::HWND hwnd = driver::WaitForWindow(kWindow);
    // Ticked by the auto-authorization before the window showed; a click clears it.
    EXPECT_TRUE(Find(json::parse(driver::DumpTree(hwnd))["root"], "authorize_option")["selected"].get<bool>());
    driver::Click(hwnd, u"authorize_option");
    driver::Sync(hwnd);
    EXPECT_FALSE(g_global_config->authorize_option.load());
    // The two labels open different texts but are reported under the same element name, hence two
    // equal lines below.
    driver::Click(hwnd, u"agreement_label");
    driver::Click(hwnd, u"policy_label");
    driver::Sync(hwnd);
    EndWindow(window, hwnd);
  });
  window->Exec();
  person.join();
  EXPECT_TRUE(window->found_all);
  // True comes from the automatic tick, false from the person's click.
  EXPECT_EQ(window->enables, (std::vector<bool>{true, false}));
  // The automatic tick leaves no line here; only the three real clicks are reported.
  EXPECT_EQ(reports.Clicks(), (std::vector<std::string>{"rk_clck install_start_card/authorize_option setup=disable",
                                                         "rk_clck install_start_card/terms_label",
                                                         "rk_clck install_start_card/terms_label"}));
  g_global_config->install_config.display_name = "星匣游戏";
  // The name is read when a window is made, so a new one is needed to see the configured name in
  // place of the default.
  EXPECT_EQ(MakeFrontEnd<TestInstallWindow>()->display_name_, u"星匣游戏");
}

}  // namespace
