// The SDK window on the headless back-end: the app's name, kind and icon from its detail, the
// question it asks, and how the engine's and the store client's states move its progress line,
// bar and end.
#include "src/wrapper/sdk_window.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/path_manager.h"
#include "foundation/registry_mark.h"
#include "platform/unicode.h"
#include "platform/win_path.h"
#include "platform/window.h"
#include "src/global_config.h"
#include "tests/platform/duilib/tree_dump.h"
#include "tests/src/impl/test_engine.h"
#include "tests/src/wrapper/window_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

namespace driver = DuiLib::driver;
using nlohmann::json;
using testing_support::TestEngine;

constexpr char16_t kWindow[] = u"velmora_install_sdk";
constexpr char kApp[] = "com.example.game";

// An icon download that writes what the service would have sent, or fails.
enum class Icon { kPicture, kEmpty, kRefused };

// Replaces the three things the window would fetch: the feedback group, the app's detail and the
// icon file. The detail and icon answers are copied into the lambdas, but the counter is reached
// through the pointer and must outlive the window.
class SdkWindowUnderTest : public SdkWindow {
 public:
  SdkWindowUnderTest(std::optional<data::AppDetail> detail, Icon icon, int* fetches)
      : SdkWindow([] { return ZVGroupCfg(); },
                  [detail, fetches](const std::string&) {
                    // Counted before the answer is given, so a fetch that yields no detail counts
                    // too.
                    ++*fetches;
                    return detail;
                  },
                  [icon](const std::string&, const std::u16string& file) {
                    HttpResponse r;
                    // kEmpty answers 200 with a file of no bytes, while kRefused answers 404. The
                    // window has to reject the first by its content and the second by its status.
                    r.http_code = icon == Icon::kRefused ? 404 : 200;
                    // Opened for all three outcomes with trunc, so a picture that an earlier case
                    // left under the same name is emptied and cannot pass for this case's icon.
                    std::ofstream out(*platform::ToHostPath(file), std::ios::binary | std::ios::trunc);
                    if (icon == Icon::kPicture)
                      out << testing_support::ReadFileBytes(testing_support::BuildDir() / "fixtures" / "pictures" /
                                                            "app_icon.png");
                    return r;
                  }) {}
  using SdkWindow::close_blocked_;
};

// The type picks the verb of the question: in the cases below 0 asks to install (安装), while 2 and
// 3 ask to run (运行).
data::AppDetail Detail(int32_t game_type) {
  return data::AppDetail{kApp, "星匣游戏", "https://i/icon.png", "https://i/d.png", game_type, std::nullopt};
}

// The percentage runs from 0 to 100. The struct takes the component type before the percentage,
// the reverse of the parameters here.
InstallNotifyInfo Notice(InstallState state, std::optional<double> percent = std::nullopt,
                         std::optional<data::ComponentType> type = std::nullopt) {
  return InstallNotifyInfo{state, type, percent, std::nullopt};
}

// Unlike an installer notice, the progress is text and a fraction of 1: "0.5" is half. The app id
// defaults to the configured one, because a notice for another app is ignored.
InstallerAppInstallState App(const char* state, const char* progress = "", bool engine = false,
                             std::optional<int32_t> app_type = 0, const char* engine_name = "", const char* app = kApp) {
  InstallerAppInstallState a;
  a.app_id = app;
  a.state = state;
  a.progress = progress;
  a.is_installing_engine = engine;
  a.app_type = app_type;
  a.engine_name = engine_name;
  return a;
}

json Node(const json& tree, const char* name) { return kit_testing::FindNode(tree["root"], name); }

class SdkWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(window_testing::UseProgramSkin()); }
  // The configuration is global and outlives each test, so the values these tests rely on are set
  // again before each one, and TearDown puts install_ui back to 0 for the suites that follow.
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    window_testing::ResetWindowsConfig();
    g_global_config->install_ui = 1;
    g_global_config->install_config.app_id = kApp;
    g_global_config->install_config.pullup_type = 0;
  }
  void TearDown() override { g_global_config->install_ui = 0; }

  // The window and the engine need each other: the window is made first, the engine is built on
  // it, and only then is the engine handed back through SetInstall. The configuration should be
  // set before this call.
  std::shared_ptr<SdkWindowUnderTest> MakeWindow(std::optional<data::AppDetail> detail = Detail(0), Icon icon = Icon::kPicture,
                                                 bool engine_runs = false) {
    auto window = MakeFrontEnd<SdkWindowUnderTest>(std::move(detail), icon, &fetches_);
    // An engine that waits in its download sends no further states by itself, so what the window
    // shows comes from the notices the test sends. With engine_runs it goes through its whole task
    // and finishes alone.
    engine_ = std::make_shared<TestEngine>(window, TestEngine::Script{.wait_for_control = !engine_runs});
    window->SetInstall(engine_);
    return window;
  }
  void Run(const std::shared_ptr<SdkWindowUnderTest>& window, const std::function<void(DuiLib::HWND)>& person) {
    window_testing::RunWindow(*window, kWindow, person);
  }
  static void EndWindow(const std::shared_ptr<SdkWindowUnderTest>& window, DuiLib::HWND hwnd) {
    window_testing::EndWindow(*window, hwnd);
    // Waits for the window to go, so that the person's function does not return while the window
    // is still closing.
    driver::WaitUntilGone(hwnd);
  }
  static void Click(DuiLib::HWND hwnd, const char16_t* name) {
    // A failed ASSERT returns from this helper only: the caller carries on with its next step. The
    // sync lets the window handle what the click set off before the caller looks at it.
    ASSERT_TRUE(driver::Click(hwnd, name));
    driver::Sync(hwnd);
  }

  // The windows write to this through a pointer. It counts over the whole test, so a loop over
  // cases resets it.
  int fetches_ = 0;
  std::shared_ptr<TestEngine> engine_;
  window_testing::ReportLines reports_{{"legacy"}};
};

TEST_F(SdkWindowTest, TheQuestionNamesTheAppWithItsVerbAndIcon) {
  const struct {
    const char* name;
    // An id that starts like the SDK package below asks for no detail at all: zero fetches, and
    // the configured name with the install verb even though Detail(3) was on offer.
    std::string app_id;
    std::optional<data::AppDetail> detail;
    Icon icon;
    const char* title;
    const char* verb;
    const char* app_name;
    bool icon_shown;
    int fetches;
  } cases[] = {
      {"an app", kApp, Detail(0), Icon::kPicture, "是否安装【星匣游戏】", "安装", "星匣游戏", true, 1},
      {"an engine app runs", kApp, Detail(3), Icon::kPicture, "是否运行【星匣游戏】", "运行", "星匣游戏", true, 1},
      {"its icon refused", kApp, Detail(2), Icon::kRefused, "是否运行【星匣游戏】", "运行", "星匣游戏", false, 1},
      {"its icon empty", kApp, Detail(0), Icon::kEmpty, "是否安装【星匣游戏】", "安装", "星匣游戏", false, 1},
      {"no detail", kApp, std::nullopt, Icon::kPicture, "是否安装【配置名】", "安装", "配置名", false, 1},
      {"an SDK package", "com.velmorasdk.install.x", Detail(3), Icon::kPicture, "是否安装【配置名】", "安装", "配置名", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fetches_ = 0;
    // Replaces the whole configuration, including what SetUp put there, so no value of an earlier
    // case stays. The id and name are set before the window is made.
    g_global_config->install_config = InstallConfig{};
    g_global_config->install_config.app_id = c.app_id;
    g_global_config->install_config.display_name = "配置名";
    auto window = MakeWindow(c.detail, c.icon);
    json tree;
    Run(window, [&](DuiLib::HWND hwnd) {
      // Ticks the agreement, without which the install button stays disabled; the check on
      // "enabled" below depends on it.
      Click(hwnd, u"authorize_option");
      tree = json::parse(driver::DumpTree(hwnd));
      EndWindow(window, hwnd);
    });
    EXPECT_EQ(fetches_, c.fetches);
    EXPECT_EQ(Node(tree, "title_label")["text"], c.title);
    EXPECT_EQ(Node(tree, "content_label")["text"], std::string("电脑上运行【") + c.app_name + "】需由沃岚星匣提供移动应用引擎服务");
    EXPECT_EQ(Node(tree, "app_name_label")["text"], c.app_name);
    EXPECT_EQ(Node(tree, "install_btn")["text"], c.verb);
    EXPECT_TRUE(Node(tree, "install_btn")["enabled"].get<bool>());
    // The picture changes only if the download both succeeded and had content. Otherwise the label
    // keeps the default image and icon_file() stays empty, so the two always agree.
    const std::string picture = Node(tree, "app_label")["bkimage"];
    if (c.icon_shown) {
      EXPECT_EQ(picture, platform::Utf16ToUtf8(window->icon_file()));
      EXPECT_TRUE(picture.ends_with("\\install-resources\\com.example.game.png")) << picture;
    } else {
      EXPECT_EQ(picture, "img/sdk_app_default.png");
      EXPECT_TRUE(window->icon_file().empty());
    }
  }
}

TEST_F(SdkWindowTest, TheStatesOfTheEngineAndOfTheStoreClientsApp) {
  using T = data::ComponentType;
  // Each case starts on the installing card of an app with detail type 0 ("安装").
  const struct {
    const char* name;
    // With 1, the installer's own progress fills the first 60 percent and the app's the remaining
    // 40: an installer at 100 shows 60.00%, and an app at "0.5" shows 60 + 40 * 0.5 = 80.00%. With
    // 0, the installer has the whole bar and 40.0 shows as 40.00%.
    int32_t priority;  // 1: the store client installs the app after the installer (w = 0.6)
    int32_t detail_type;
    // Sent in order, straight from the person's thread, once the installing card is up. A second
    // notice shows what the first left behind: Installing at 50 after a download at 40 keeps the
    // bar at 40, while on its own it sets 50.
    std::vector<std::function<void(SdkWindow&)>> notices;
    // An empty string means that the label still has its initial text, as after a notice that was
    // ignored. It is nullptr only where the window ends, and those cases leave the loop before it
    // is read.
    const char* text;
    int bar;
    bool failure;
    bool ends;
    // Set when the installer's own work is done, or when the light engine reports its download
    // complete, even though the window stays open. An app_install_complete notice ends the window
    // without setting it.
    bool marked;  // "velmora.sdk.mark"
    // Only the "done" case sets it. Its list of notices is empty because the running engine
    // supplies the states up to the end.
    bool engine_runs = false;  // the engine runs its whole task (else it waits in its download)
  } cases[] = {
      {"download", 0, 0, {[](SdkWindow& w) { w.OnInstallNotify(Notice(InstallState::Active, 40.0, T::Virtualization)); }},
       "40.00% 正在下载虚拟化组件，请稍候...", 40, false, false, false},
      {"install after a download keeps the bar",
       0, 0,
       {[](SdkWindow& w) { w.OnInstallNotify(Notice(InstallState::Active, 40.0)); },
        [](SdkWindow& w) { w.OnInstallNotify(Notice(InstallState::Installing, 50.0)); }},
       "正在安装星匣组件，请稍候...", 40, false, false, false},
      {"install without a download sets it", 0, 0,
       {[](SdkWindow& w) { w.OnInstallNotify(Notice(InstallState::Installing, 50.0)); }}, "正在安装星匣组件，请稍候...", 50,
       false, false, false},
      {"download beside the app", 1, 0, {[](SdkWindow& w) { w.OnInstallNotify(Notice(InstallState::Active, 100.0)); }},
       "60.00% 正在下载星匣组件，请稍候...", 60, false, false, false},
      {"the app's download starts at the installer's share", 1, 0,
       {[](SdkWindow& w) { w.OnAppNotify(App("app_downloading", "0")); }}, "60.00% 正在下载星匣游戏，请稍候...", 60, false,
       false, false},
      {"the engine of a mini-program app", 1, 0,
       {[](SdkWindow& w) { w.OnAppNotify(App("app_downloading", "0.5", true, 2)); }}, "80.00% 正在下载畅聊小程序组件，请稍候...",
       80, false, false, false},
      {"the engine, no type", 1, 0,
       {[](SdkWindow& w) { w.OnAppNotify(App("app_downloading", "0.5", true, std::nullopt)); }},
       "80.00% 正在下载虚拟化组件，请稍候...", 80, false, false, false},
      {"no fraction", 1, 0, {[](SdkWindow& w) { w.OnAppNotify(App("app_downloading", "5e")); }}, "", 0, false, false, false},
      {"another app's notice", 1, 0,
       {[](SdkWindow& w) { w.OnAppNotify(App("app_downloading", "0.5", false, 0, "", "com.other")); }}, "", 0, false, false,
       false},
      {"downloaded", 1, 0, {[](SdkWindow& w) { w.OnAppNotify(App("app_download_complete")); }}, "正在安装星匣游戏，请稍候...",
       0, false, false, false},
      {"downloaded, a virtualisation app", 1, 1, {[](SdkWindow& w) { w.OnAppNotify(App("app_download_complete")); }},
       "正在启动虚拟化组件，请稍候...", 0, false, false, false},
      {"downloaded by the light engine: finished, and waits for the install", 1, 0,
       {[](SdkWindow& w) { w.OnAppNotify(App("app_download_complete", "", false, 0, "TYApp")); }},
       "正在安装星匣游戏，请稍候...", 100, false, false, true},
      {"installing", 1, 0, {[](SdkWindow& w) { w.OnAppNotify(App("app_installing")); }}, "正在安装星匣游戏，请稍候...", 100,
       false, false, false},
      {"installed", 1, 0, {[](SdkWindow& w) { w.OnAppNotify(App("app_install_complete")); }}, nullptr, 0, false, true,
       false},
      {"the app's download failed", 1, 0, {[](SdkWindow& w) { w.OnAppNotify(App("app_download_error")); }},
       "安装失败，请重新尝试下载", 0, true, false, false},
      {"the store client exited", 1, 0, {[](SdkWindow& w) { w.OnAppNotify(App("velmora_store_exit")); }},
       "安装失败，请重新尝试下载", 0, true, false, false},
      {"the engine failed", 0, 0, {[](SdkWindow& w) { w.OnInstallNotify(Notice(InstallState::InstallError)); }},
       "安装失败，请重新尝试下载", 0, true, false, false},
      {"done", 0, 0, {}, nullptr, 0, false, true, true, true},
      {"done, the app follows", 1, 0, {[](SdkWindow& w) { w.OnInstallNotify(Notice(InstallState::Done)); }},
       "0.00% 正在下载，请稍候...", 0, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop and alive until the end of the turn, so the mark is checked below
    // against this case's own registry and a set mark does not reach the next case.
    testing_support::ScopedMachineRoot root;  // the mark starts unset
    g_global_config->install_config.install_priority = c.priority;
    auto window = MakeWindow(Detail(c.detail_type), Icon::kPicture, c.engine_runs);
    json tree;
    Run(window, [&](DuiLib::HWND hwnd) {
      // The agreement comes first, because the install button takes no click until it is ticked.
      Click(hwnd, u"authorize_option");
      Click(hwnd, u"install_btn");
      for (const auto& notice : c.notices) notice(*window);
      // Here the window must close by itself. There is nothing left to dump, so tree stays null
      // and the checks that read it are skipped after the loop's continue.
      if (c.ends) {
        driver::WaitUntilGone(hwnd);
        return;
      }
      // The notices come from a thread other than the window's, so the window gets time to handle
      // them before the tree is read.
      driver::Sync(hwnd);
      tree = json::parse(driver::DumpTree(hwnd));
      EndWindow(window, hwnd);
    });
    // Placed before the continue so that the cases which end the window are checked as well.
    EXPECT_EQ(RegistryMark(u"velmora.sdk.mark").IsSet(), c.marked);
    if (c.ends) continue;
    EXPECT_EQ(Node(tree, "title_label")["text"], "【星匣游戏】安装中");
    EXPECT_EQ(Node(tree, "content_label")["text"], "移动应用引擎服务由沃岚星匣提供");
    const json label = Node(tree, "installing_precent_label");
    // *c.text looks at the first character, so "" selects the initial text. For example, the
    // progress "5e" is no fraction, and the label must still read 0.00% with the bar at 0.
    EXPECT_EQ(label.value("text", ""), *c.text ? c.text : "0.00% 正在下载，请稍候...");
    EXPECT_EQ(label["textcolor"], c.failure ? "#FFFF0055" : "#FF3A3F52");
    EXPECT_EQ(Node(tree, "installing_progress")["value"], c.bar);
  }
}

TEST_F(SdkWindowTest, CancelEndsWithoutAQuestionAndCloseAsksOne) {
  // The default engine waits, and the install button is not clicked here, so both ways out are
  // tried from the question's card.
  auto window = MakeWindow();
  Run(window, [&](DuiLib::HWND hwnd) {
    Click(hwnd, u"close_btn");
    const DuiLib::HWND box = driver::WaitForWindow(u"velmora_install_messagebox");
    driver::Click(box, u"cancel_btn");
    // The box is modal to the window, so the window's own cancel button is clicked only once the
    // box has gone.
    driver::WaitUntilGone(box);
    Click(hwnd, u"cancel_btn");
    driver::WaitUntilGone(hwnd);
  });
  // The middle click belongs to the box and carries the box's card. No second quit_install_card
  // click follows, which shows that cancel_btn asked nothing.
  EXPECT_EQ(reports_.Starting("rk_clck"), (std::vector<std::string>{"rk_clck install_start_card/close_btn",
                                                                    "rk_clck quit_install_card/cancel_btn",
                                                                    "rk_clck install_start_card/cancel_btn"}));
  EXPECT_TRUE(reports_.Starting("rk_imp installing_card").empty());  // no install began
}

TEST_F(SdkWindowTest, AnInstallModeOfOneStartsAtOnceAndReportsItsCards) {
  g_global_config->install_config.install_mode = 1;
  auto window = MakeWindow();
  Run(window, [&](DuiLib::HWND hwnd) {
    // The installing card is already up with no click from the person, not even on the agreement.
    EXPECT_TRUE(kit_testing::FindNode(json::parse(driver::DumpTree(hwnd))["root"], "installing_card")["shown"].get<bool>());
    // The engine is still waiting in its download, so the test itself sends the state that ends
    // the window.
    window->OnInstallNotify(Notice(InstallState::Done));
    driver::WaitUntilGone(hwnd);
  });
  // The prefix "rk_imp" also matches "rk_imp_end", so starts and ends come in one list and their
  // order is checked: the question's card is shown and ended before the installing card begins.
  const std::vector<std::string> imps = reports_.Starting("rk_imp");
  EXPECT_EQ(imps, (std::vector<std::string>{
                      "rk_imp install_start_card/install_btn legacy=1", "rk_imp install_start_card/cancel_btn legacy=1",
                      "rk_imp install_start_card/authorize_option legacy=1", "rk_imp install_start_card/terms_label legacy=1",
                      "rk_imp_end install_start_card/install_btn legacy=1", "rk_imp_end install_start_card/cancel_btn legacy=1",
                      "rk_imp_end install_start_card/authorize_option legacy=1",
                      "rk_imp_end install_start_card/terms_label legacy=1", "rk_imp installing_card/none_element",
                      "rk_imp_end installing_card/none_element", "rk_imp_end installing_card/none_element"}));
  // The automatic start reports the same install button click as a person's would, although nobody
  // clicked.
  EXPECT_EQ(reports_.Starting("rk_clck"), std::vector<std::string>{"rk_clck install_start_card/install_btn legacy=1"});
}

}  // namespace
