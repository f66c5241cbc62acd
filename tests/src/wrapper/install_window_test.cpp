// The normal installer window on the headless back-end, run modally on the test's thread while a
// second thread is the person (clicks by control name), the engine and the store client (posted
// notices): its cards and their look, the progress line and bar, the carousel, the folder choice
// and how an install ends.
#include "src/wrapper/install_window.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/path_manager.h"
#include "platform/machine_root.h"
#include "platform/unicode.h"
#include "platform/win_path.h"
#include "platform/window.h"
#include "src/global_config.h"
#include "tests/platform/duilib/tree_dump.h"
#include "tests/src/impl/test_engine.h"
#include "tests/src/wrapper/window_fixture.h"

namespace {

namespace driver = DuiLib::driver;
using nlohmann::json;
using testing_support::TestEngine;

// Passed to RunWindow by every Run below, so that the person gets the handle of this window and
// not of a message box or folder dialog.
constexpr char16_t kWindow[] = u"velmora_install";

// Opens protected parts of InstallWindow to the tests. The configuration callback it hands to the
// base returns a default-constructed ZVGroupCfg.
class WindowUnderTest : public InstallWindow {
 public:
  // The store-exit watch looks every store_check_ms: at once where a test waits for it, never
  // during a test where the store client's notices end the install.
  explicit WindowUnderTest(int store_check_ms = 3600 * 1000) : InstallWindow([] { return ZVGroupCfg(); }) {
    // The default of 3600 * 1000 ms is one hour, far longer than a test runs, so the watch cannot
    // end an install that a scripted notice is meant to end. Only the test of a missing store
    // client passes 1.
    store_check_interval_ms_ = store_check_ms;
  }
  using InstallWindow::close_blocked_;
};

// Leaving out type or percent gives an empty optional and not a zero, so the cases can also check
// what the window shows when the engine names neither.
InstallNotifyInfo Notice(InstallState state, std::optional<data::ComponentType> type = std::nullopt,
                         std::optional<double> percent = std::nullopt) {
  // The fourth field stays empty in all the notices made here.
  return InstallNotifyInfo{state, type, percent, std::nullopt};
}

// The progress is a string, as the store client's notices carry it, which lets the cases send text
// that is no fraction at all. The engine flag decides whose name the progress line shows.
InstallerAppInstallState App(const char* state, const char* progress = "", bool engine = true) {
  InstallerAppInstallState app;
  app.app_id = "com.example.game";
  app.state = state;
  app.progress = progress;
  app.is_installing_engine = engine;
  return app;
}

// Each call dumps and parses the whole tree again, so the result is a snapshot: a node fetched
// before a step does not change with it and must be fetched again.
json Control(DuiLib::HWND hwnd, const std::string& name) {
  return kit_testing::FindNode(json::parse(driver::DumpTree(hwnd))["root"], name);
}

// One scripted step of the person, the engine or the store client: "click:<control>",
// "state:<number>" or "app:<state>".
void Step(const std::shared_ptr<WindowUnderTest>& window, DuiLib::HWND hwnd, const std::string& step) {
  // Everything after the first colon is the argument: "click:install_btn" gives "install_btn" and
  // "state:100" gives "100", which becomes the InstallState of that value.
  const std::string what = step.substr(step.find(':') + 1);
  if (step.rfind("click:", 0) == 0) {
    // A failed assertion leaves only Step, not the test that called it. One case clicks the
    // install button while it is disabled, so a true result means the click was delivered and not
    // that it did something.
    ASSERT_TRUE(driver::Click(hwnd, platform::Utf8ToUtf16(what))) << step;
  }
  // rfind with position 0 can match only at the start of the string, which makes it a prefix test.
  if (step.rfind("state:", 0) == 0) window->OnInstallNotify(Notice(static_cast<InstallState>(std::stoi(what))));
  if (step.rfind("app:", 0) == 0) window->OnAppNotify(App(what.c_str()));
  // The notices are posted to the window's thread. Without this wait the next step or check could
  // run before the window has handled the current one.
  driver::Sync(hwnd);
}

class InstallWindowTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. If the skin cannot be set up, none of the
  // control names and images below would mean anything.
  static void SetUpTestSuite() { ASSERT_TRUE(window_testing::UseProgramSkin()); }
  // g_global_config is shared by the whole process and the tests write to it, so the fields they
  // depend on are put back before each test.
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    window_testing::ResetWindowsConfig();
    g_global_config->install_config.pullup_type = 0;  // no store client to start here
    g_global_config->install_dir = u"C:\\Program Files\\Halvorn\\Velmora";
    g_global_config->install_drive = 0;
    // Candidate drives left over from another test could change which drive the folder choice
    // starts from.
    g_global_config->candidate_drives.clear();
  }

  // A window with an engine that waits in its download stage until it is stopped.
  std::shared_ptr<WindowUnderTest> MakeWindow(int store_check_ms = 3600 * 1000) {
    // The window comes first because the engine is constructed with it as the receiver of its
    // notices. Since the engine waits by itself, the state changes a test sees after the install
    // starts are those its script sends.
    auto window = MakeFrontEnd<WindowUnderTest>(store_check_ms);
    // Kept in the fixture as well as in the window. A test that makes several windows replaces it
    // with each call.
    engine_ = std::make_shared<TestEngine>(window, TestEngine::Script{.wait_for_control = true});
    window->SetInstall(engine_);
    return window;
  }

  // Blocks the test's thread until the window has ended, while person works on the other thread.
  // Tests therefore read what person stored in captured variables only after this returns.
  void Run(const std::shared_ptr<WindowUnderTest>& window, const std::function<void(DuiLib::HWND)>& person) {
    window_testing::RunWindow(*window, kWindow, person);
  }
  // Waits until the handle is gone, so a person function that ends with this call leaves no window
  // behind for the next case to find.
  static void EndWindow(const std::shared_ptr<WindowUnderTest>& window, DuiLib::HWND hwnd) {
    window_testing::EndWindow(*window, hwnd);
    driver::WaitUntilGone(hwnd);
  }

  // The progress line and bar of a fresh window once it has had the notices.
  std::pair<json, json> ProgressAfter(const std::function<void(WindowUnderTest&)>& notices) {
    auto window = MakeWindow();
    json label, bar;
    Run(window, [&](DuiLib::HWND hwnd) {
      notices(*window);
      // Both notices must have been handled before the label and the bar are read, otherwise the
      // values of the earlier notice could be compared.
      driver::Sync(hwnd);
      // The spelling of the control name has to match the skin, because the lookup is by this
      // exact string.
      label = Control(hwnd, "installing_precent_label");
      bar = Control(hwnd, "installing_progress");
      // Comes last: the tree can be dumped only while the window exists, so both nodes are copied
      // out before it.
      EndWindow(window, hwnd);
    });
    return {label, bar};
  }

  // Holds the engine of the window made last.
  std::shared_ptr<TestEngine> engine_;
  // The two names are the event fields that are added to a recorded line, as in "rk_clck
  // install_start_card/authorize_option setup=enable". Other fields do not appear in the expected
  // lines.
  window_testing::ReportLines reports_{{"legacy", "setup"}};
};

// Each case opens a fresh window, plays its steps, keeps one dump of the tree and compares it
// after the window has ended. Starting an install from the custom card brings back the height of
// 480 and the main background but leaves the expand button with its "up" image.
TEST_F(InstallWindowTest, EachCardAndTheWayBetweenThem) {
  const struct {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> shown;   // of the four cards
    // Expanding adds 100 to the height, from 480 to 580, and folding or installing takes it away
    // again.
    int height;                       // of the client area (664 wide)
    const char* background;           // main_card's
    const char* expand_image;
    const char* card;                 // the current card
    std::vector<std::string> imps;    // the cards' exposure reports, as "<event> <card>" once per card
  } cases[] = {
      {"as it opens", {}, {"main_display_card", "install_start_card"}, 480, "img/bkg_main.png",
       "img/expand_down_btn_normal.png", "install_start_card", {"rk_imp install_start_card"}},
      {"expanded", {"click:expand_btn"}, {"main_display_card", "install_start_card", "custom_install_card"}, 580,
       "img/bkg_custom_install.png", "img/expand_up_btn_normal.png", "custom_install_card",
       {"rk_imp install_start_card", "rk_imp custom_install_card"}},
      {"expanded and folded again", {"click:expand_btn", "click:expand_label"}, {"main_display_card", "install_start_card"},
       480, "img/bkg_main.png", "img/expand_down_btn_normal.png", "install_start_card",
       {"rk_imp install_start_card", "rk_imp custom_install_card", "rk_imp_end custom_install_card"}},
      {"installing from the start card", {"click:authorize_option", "click:install_btn"},
       {"installing_display_card", "installing_card"}, 480, "img/bkg_main.png", "img/expand_down_btn_normal.png",
       "installing_card", {"rk_imp install_start_card", "rk_imp_end install_start_card", "rk_imp installing_card"}},
      {"installing from the custom card", {"click:expand_btn", "click:authorize_option", "click:install_btn"},
       {"installing_display_card", "installing_card"}, 480, "img/bkg_main.png", "img/expand_up_btn_normal.png",
       "installing_card",
       {"rk_imp install_start_card", "rk_imp custom_install_card", "rk_imp_end install_start_card",
        "rk_imp_end custom_install_card", "rk_imp installing_card"}},
      // The install button stays disabled without the agreement: the click does nothing.
      {"no install without the agreement", {"click:install_btn"}, {"main_display_card", "install_start_card"}, 480,
       "img/bkg_main.png", "img/expand_down_btn_normal.png", "install_start_card", {"rk_imp install_start_card"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder belongs to the fixture and spans all cases, so without this a case would also
    // see the exposures of the ones before it.
    reports_.Clear();
    auto window = MakeWindow();
    json tree;
    std::u16string expand_image;  // the normal one: the pointer still rests on the button
    Run(window, [&](DuiLib::HWND hwnd) {
      for (const std::string& step : c.steps) Step(window, hwnd, step);
      tree = json::parse(driver::DumpTree(hwnd));
      // The button object belongs to the window's thread, so it is read there and only the image
      // name is copied out.
      driver::RunOnWindowThread(hwnd, [&](DuiLib::WindowImplBase& w) {
        expand_image = w.GetPaintManager().FindControl<DuiLib::CButtonUI>(u"expand_btn")->GetNormalImage();
      });
      EndWindow(window, hwnd);
    });
    // Looks into the saved dump, because the window itself is gone by the time the checks run.
    const auto control = [&](const char* name) { return kit_testing::FindNode(tree["root"], name); };
    std::vector<std::string> shown;
    for (const char* card : {"main_display_card", "installing_display_card", "install_start_card", "custom_install_card",
                             "installing_card"})
      if (control(card)["shown"].get<bool>()) shown.push_back(card);
    // The list is filled in the fixed order of the loop above, so the expected names have to
    // follow that order too, with the display card before the card below it.
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(tree["client"], json({664, c.height}));
    EXPECT_EQ(control("main_card")["bkimage"], c.background);
    EXPECT_EQ(platform::Utf16ToUtf8(expand_image), c.expand_image);
    // The window object outlives its handle through the shared pointer, so the card it ended on
    // can still be asked for.
    EXPECT_EQ(window->current_card().card_id, c.card);
    std::vector<std::string> imps;
    for (const std::string& line : reports_.lines()) {
      // The prefix "rk_imp" also matches "rk_imp_end", so both the start and the end of an
      // exposure are kept.
      if (line.rfind("rk_imp", 0) != 0) continue;
      // Cuts the control off the line: "rk_imp install_start_card/install_btn" becomes "rk_imp
      // install_start_card".
      const std::string card = line.substr(0, line.find('/'));
      // A card reports each of its controls, so repeats are dropped and the order of first
      // appearance is kept. That order is what the expected lists spell out.
      if (std::find(imps.begin(), imps.end(), card) == imps.end()) imps.push_back(card);
    }
    EXPECT_EQ(imps, c.imps);
    // What every card keeps: the title buttons without the tag, the logo without its tag.
    EXPECT_FALSE(control("title_tag_label")["shown"].get<bool>());
    // Checked in every case so that no card change moves the title buttons.
    EXPECT_EQ(control("mini_btn")["padding"], json({498, 16, 0, 0}));
    EXPECT_FALSE(control("main_logo_tag_label")["shown"].get<bool>());
  }
}

// Follows the choices from the controls into the configuration. The start menu option is never
// clicked and keeps its 1, while one click each turns the desktop link and the auto start off.
TEST_F(InstallWindowTest, TheInstallButtonFollowsTheAgreementAndTheInstallTakesTheCustomCardsChoices) {
  auto window = MakeWindow();
  Run(window, [&](DuiLib::HWND hwnd) {
    // Nothing has been clicked yet, so this is the look of the button before the agreement is
    // given.
    EXPECT_EQ(Control(hwnd, "install_btn")["image"], "img/main_btn_disable.png");
    EXPECT_EQ(Control(hwnd, "install_path_edit")["text"], "C:\\Program Files\\Halvorn\\Velmora");
    Step(window, hwnd, "click:authorize_option");
    // One snapshot serves the three checks, so they all describe the same moment after the click.
    const json button = Control(hwnd, "install_btn");
    EXPECT_TRUE(button["enabled"].get<bool>());
    EXPECT_EQ(button["image"], "img/main_btn_normal.png");
    EXPECT_EQ(button["textcolor"], "#FFFFFFFF");
    for (const char* step : {"click:expand_btn", "click:desktop_link_option", "click:auto_start_option", "click:install_btn"})
      Step(window, hwnd, step);
    EndWindow(window, hwnd);
  });
  // Read after the window has ended, when the install has already taken over the choices.
  const InstallConfig& config = g_global_config->install_config;
  EXPECT_EQ(config.create_start_menu_link, 1);
  EXPECT_EQ(config.create_desktop_link, 0);
  EXPECT_EQ(config.auto_start_market, 0);
  // Set because the desktop link option was clicked, independently of the value it ended with.
  EXPECT_TRUE(g_global_config->desktop_link_changed.load());
  EXPECT_EQ(g_global_config->install_dir, u"C:\\Program Files\\Halvorn\\Velmora");
  // The list also fixes the order of the clicks. The install button is reported under
  // install_start_card although the custom card is open, and only the options carry a setup value,
  // which tells the state after the click.
  EXPECT_EQ(reports_.Starting("rk_clck"),
            (std::vector<std::string>{"rk_clck install_start_card/authorize_option setup=enable",
                                      "rk_clck install_start_card/expand_btn",
                                      "rk_clck custom_install_card/desktop_link_option setup=disable",
                                      "rk_clck custom_install_card/auto_start_option setup=disable",
                                      "rk_clck install_start_card/install_btn"}));
}

// The text and the bar are checked separately because they can differ: 12.345 is written as 12.35%
// but sets the bar to 12, and 150 is written as it is while the bar keeps its 42. Without a type
// the line uses the same wording as for Store, and without a percent it shows 0.00%.
TEST_F(InstallWindowTest, TheProgressLineAndBarFollowTheEngine) {
  using T = data::ComponentType;
  const struct {
    const char* name;
    int32_t priority;  // non-zero: the store installs an app afterwards, the installer fills 18 %
    // Chooses the failure text: 1, 2 and 6 give the one about the network, 3 and 102 the general
    // one. The cases that do not fail leave it at 0.
    int32_t exit_code;
    InstallNotifyInfo notice;
    std::u16string text;
    int bar;  // from 42, where a first download notice left it
    const char* colour;
  } cases[] = {
      {"download", 0, 0, Notice(InstallState::Active, T::Virtualization, 12.345), u"12.35% 正在下载虚拟化组件，请稍候...", 12, "#FF3A3F52"},
      {"download without type or percent", 0, 0, Notice(InstallState::Active), u"0.00% 正在下载星匣组件，请稍候...", 0, "#FF3A3F52"},
      {"download beside an app", 1, 0, Notice(InstallState::Active, T::Store, 100.0), u"18.00% 正在下载星匣组件，请稍候...", 18, "#FF3A3F52"},
      {"a percent the bar cannot show", 0, 0, Notice(InstallState::Active, T::Store, 150.0), u"150.00% 正在下载星匣组件，请稍候...", 42, "#FF3A3F52"},
      {"install", 0, 0, Notice(InstallState::Installing, T::AndroidSubsystem, 50.0), u"正在安装Android子系统，请稍候...", 100, "#FF3A3F52"},
      {"install beside an app", 1, 0, Notice(InstallState::Installing, T::Store, 50.0), u"正在安装星匣组件，请稍候...", 18, "#FF3A3F52"},
      {"the list request failed", 0, 1, Notice(InstallState::InstallError), u"网络下载失败，请检查网络后重新安装", 42, "#FFFF0055"},
      {"a download failed", 0, 2, Notice(InstallState::InstallError), u"网络下载失败，请检查网络后重新安装", 42, "#FFFF0055"},
      {"the list was invalid", 0, 6, Notice(InstallState::InstallError), u"网络下载失败，请检查网络后重新安装", 42, "#FFFF0055"},
      {"a set-up failed", 0, 3, Notice(InstallState::InstallError), u"安装失败，请重试", 42, "#FFFF0055"},
      {"stopped", 0, 102, Notice(InstallState::Removed), u"安装失败，请重试", 42, "#FFFF0055"},
      {"a state with nothing to show", 0, 0, Notice(InstallState::Complete), u"42.00% 正在下载星匣组件，请稍候...", 42, "#FF3A3F52"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both values must be in place before the window is made and the notices arrive, since they
    // decide the scale of the bar and the failure text.
    g_global_config->install_config.install_priority = c.priority;
    g_global_config->exit_code = c.exit_code;
    const auto [label, bar] = ProgressAfter([&](WindowUnderTest& w) {
      // With a priority the percent is scaled by 0.18, so the first notice is raised to make up
      // for it: 42 / 0.18 is about 233.3, and 233.3 * 0.18 is 42 again.
      w.OnInstallNotify(Notice(InstallState::Active, T::Store, c.priority ? 42.0 / 0.18 : 42.0));
      w.OnInstallNotify(c.notice);
    });
    EXPECT_EQ(label["text"], platform::Utf16ToUtf8(c.text));
    EXPECT_EQ(label["textcolor"], c.colour);
    EXPECT_EQ(bar["value"], c.bar);
  }
}

// The app's download fills what the installer leaves, from 18 to 100: a fraction f shows as 18 +
// 82 * f, so 0.25 gives 38.50, 0.5 gives 59.00 and 1 gives 100.00. The bar takes the whole part,
// 38 for 38.50. Progress that is not entirely a number from 0 to 1 changes neither the line nor
// the bar, and state names are compared with their case.
TEST_F(InstallWindowTest, TheProgressLineAndBarFollowTheStoreClientsApp) {
  const struct {
    const char* name;
    InstallerAppInstallState notice;
    // Matters once the download is complete: with 1 the line says that the component is being
    // started, with 0 it shows 100.00%. The bar stays where it was in both cases.
    int32_t app_type;
    std::u16string text;  // after "app_downloading" at 0.25 put it at 38.50 %
    int bar;
  } cases[] = {
      {"the engine's download", App("app_downloading", "0.5"), 0, u"59.00% 正在下载虚拟化组件，请稍候...", 59},
      {"the app's download", App("app_downloading", "1", false), 0, u"100.00% 正在下载星匣游戏，请稍候...", 100},
      {"no fraction", App("app_downloading", "half"), 0, u"38.50% 正在下载虚拟化组件，请稍候...", 38},
      {"a number and more", App("app_downloading", "0.5x"), 0, u"38.50% 正在下载虚拟化组件，请稍候...", 38},
      {"above one", App("app_downloading", "1.5"), 0, u"38.50% 正在下载虚拟化组件，请稍候...", 38},
      {"below zero", App("app_downloading", "-0.1"), 0, u"38.50% 正在下载虚拟化组件，请稍候...", 38},
      {"not a number", App("app_downloading", "nan"), 0, u"38.50% 正在下载虚拟化组件，请稍候...", 38},
      {"empty", App("app_downloading", ""), 0, u"38.50% 正在下载虚拟化组件，请稍候...", 38},
      {"downloaded", App("app_download_complete"), 0, u"100.00% 正在下载虚拟化组件，请稍候...", 38},
      {"downloaded, a virtualisation app", App("app_download_complete"), 1, u"正在启动虚拟化组件，请稍候...", 38},
      {"installing", App("app_installing", "", false), 0, u"正在安装星匣游戏，请稍候...", 38},
      {"a state it does not know", App("App_Installing"), 0, u"38.50% 正在下载虚拟化组件，请稍候...", 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallConfig& config = g_global_config->install_config;
    // Makes this an install with an app to follow, which is why the app's share begins at 18 and
    // not at 0.
    config.install_priority = 1;
    // Appears in the line when a notice says that the app itself, and not its engine, is being
    // downloaded or installed.
    config.display_name = "星匣游戏";
    config.app_type = c.app_type;
    const auto [label, bar] = ProgressAfter([&](WindowUnderTest& w) {
      // Gives each case a known earlier value, so an ignored notice can be told from one that
      // resets the line or the bar.
      w.OnAppNotify(App("app_downloading", "0.25"));
      w.OnAppNotify(c.notice);
    });
    EXPECT_EQ(label["text"], platform::Utf16ToUtf8(c.text));
    EXPECT_EQ(bar["value"], c.bar);
  }
}

// Without an app, state 8 ends the window. With one, the window stays until the store client
// reports the app's end, and a failure there still completes the install but sets the priority
// back to 0. A failed engine install leaves the window open.
TEST_F(InstallWindowTest, HowAnInstallEnds) {
  const struct {
    const char* name;
    std::string app_id;  // an app for the store client to install afterwards
    int32_t priority;
    std::vector<std::string> steps;  // after the install button
    bool ends;                       // the window ends by itself
    int32_t priority_after;
  } cases[] = {
      {"done", "", 0, {"state:5", "state:7", "state:8"}, true, 0},
      {"done twice", "", 0, {"state:8", "state:8"}, true, 0},
      {"done, the app follows", "com.example.game", 1, {"state:8", "app:app_downloading", "app:app_install_complete"}, true, 1},
      {"done, the app fails", "com.example.game", 1, {"state:8", "app:app_download_error"}, true, 0},
      {"done, the app's install fails", "com.example.game", 1, {"state:8", "app:app_install_error"}, true, 0},
      {"failed", "", 0, {"state:5", "state:100"}, false, 0},
      // The store client going away is a close of the window, which the install stage refuses.
      {"the store exits during the install stage", "com.example.game", 1, {"state:5", "app:velmora_store_exit"}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.Clear();
    // The id and the priority together tell the window that an app follows, so both are set before
    // it is made.
    g_global_config->install_config.app_id = c.app_id;
    g_global_config->install_config.install_priority = c.priority;
    auto window = MakeWindow();
    Run(window, [&](DuiLib::HWND hwnd) {
      Step(window, hwnd, "click:authorize_option");
      Step(window, hwnd, "click:install_btn");
      for (const std::string& step : c.steps) {
        // An earlier step may already have ended the window, as the first "state:8" of "done
        // twice" can, and then there is nothing left to send to.
        if (!platform::IsWindow(hwnd)) break;
        Step(window, hwnd, step);
      }
      if (c.ends) {
        // These windows have to close without help, so EndWindow is not called. If the window did
        // not end by itself, this wait would not be met.
        driver::WaitUntilGone(hwnd);
        return;
      }
      EXPECT_TRUE(platform::IsWindow(hwnd));
      // Neither a failed install nor the refused close may put a question in front of the user.
      EXPECT_EQ(platform::FindWindowByClass(u"velmora_install_messagebox"), nullptr);
      EndWindow(window, hwnd);
    });
    EXPECT_EQ(g_global_config->install_config.install_priority, c.priority_after);
    const int completes = reports_.Count("rk_clck install_complete_card/complete_btn legacy=1");
    // One report for each install that completes, even when the final state is sent twice, and
    // none for a window the test had to end itself.
    EXPECT_EQ(completes, c.ends ? 1 : 0);
    EXPECT_EQ(reports_.Count("rk_imp_end installing_card/feedback_icon"), c.ends ? 1 : 0);
  }
}

// The install is finished by the watch alone: the script sends no app notice after state 8.
TEST_F(InstallWindowTest, TheStoreClientGoneEndsTheAppsInstall) {
  g_global_config->install_config.app_id = "com.example.game";
  g_global_config->install_config.install_priority = 1;
  // Looks for the store client every millisecond instead of every hour.
  auto window = MakeWindow(1);
  Run(window, [&](DuiLib::HWND hwnd) {
    Step(window, hwnd, "click:authorize_option");
    Step(window, hwnd, "click:install_btn");
    Step(window, hwnd, "state:8");
    driver::WaitUntilGone(hwnd);  // no store client runs here: the watch ends the install
  });
  // Ends like a failed app install: the priority is cleared, yet the installer's own part still
  // counts as complete and is reported once.
  EXPECT_EQ(g_global_config->install_config.install_priority, 0);
  EXPECT_EQ(reports_.Count("rk_clck install_complete_card/complete_btn legacy=1"), 1);
}

// Answers the question with cancel and checks that the installer window survives it.
TEST_F(InstallWindowTest, TheStoreClientsPauseAsksWhetherToQuit) {
  auto window = MakeWindow();
  Run(window, [&](DuiLib::HWND hwnd) {
    Step(window, hwnd, "app:app_download_pause");
    // The question is a window of its own with its own handle, so the click and the wait for its
    // end go to the box and not to the installer.
    const DuiLib::HWND box = driver::WaitForWindow(u"velmora_install_messagebox");
    driver::Click(box, u"cancel_btn");
    driver::WaitUntilGone(box);
    // The box is gone before the installer has necessarily dealt with the answer, so its thread is
    // given time to do so before the check.
    driver::Sync(hwnd);
    EXPECT_TRUE(platform::IsWindow(hwnd));
    EndWindow(window, hwnd);
  });
}

// The person clicks nothing here. The agreement box is still unselected, which shows that this
// start does not go through the enabled install button.
TEST_F(InstallWindowTest, AnInstallModeOfOneStartsAtOnceOnTheInstallingCard) {
  // Has to be set before the window opens, because the start happens on opening.
  g_global_config->install_config.install_mode = 1;
  auto window = MakeWindow();
  Run(window, [&](DuiLib::HWND hwnd) {
    EXPECT_TRUE(Control(hwnd, "installing_card")["shown"].get<bool>());
    EXPECT_FALSE(Control(hwnd, "authorize_option")["selected"].get<bool>());
    EndWindow(window, hwnd);
  });
  // The start card's button still reports the end of its exposure, and exactly once, although the
  // install begins without a click on it.
  EXPECT_EQ(reports_.Starting("rk_imp_end install_start_card/install_btn"),
            std::vector<std::string>{"rk_imp_end install_start_card/install_btn legacy=1"});
}

// Records the look once at the start, after each of four turns and after a click on a dot. Four
// turns over four pictures also cover the step from the last picture back to the first.
TEST_F(InstallWindowTest, TheCarouselTurnsEveryFiveSecondsAndOnADot) {
  auto window = MakeWindow();
  std::vector<std::string> pictures, dots;
  Run(window, [&](DuiLib::HWND hwnd) {
    Step(window, hwnd, "click:authorize_option");
    // The carousel is on the display card of the installing stage, so an install has to be started
    // first.
    Step(window, hwnd, "click:install_btn");
    const auto look = [&] {
      pictures.push_back(Control(hwnd, "display_card")["bkimage"]);
      // Collects the index of every lit dot, so two lit at once would give a string such as "01"
      // and none would give an empty one. Both fail the comparison.
      std::string current;
      for (int i = 0; i < 4; ++i)
        if (Control(hwnd, "carousel_" + std::to_string(i) + "_btn")["bkimage"] == "img/carousel_enable_btn.png")
          current += std::to_string(i);
      dots.push_back(current);
    };
    look();
    for (int turn = 0; turn < 4; ++turn) {
      // Moves the clock of the headless back-end forward by one turn, so the test does not have to
      // wait five real seconds.
      driver::AdvanceClock(5000);
      driver::Sync(hwnd);
      look();
    }
    // Picture 0 is showing at this point, so the dot has to jump straight to picture 2 and not to
    // the next one.
    Step(window, hwnd, "click:carousel_2_btn");
    look();
    EndWindow(window, hwnd);
  });
  EXPECT_EQ(pictures, (std::vector<std::string>{"img/carousel_0.png", "img/carousel_1.png", "img/carousel_2.png",
                                                "img/carousel_3.png", "img/carousel_0.png", "img/carousel_2.png"}));
  EXPECT_EQ(dots, (std::vector<std::string>{"0", "1", "2", "3", "0", "2"}));
}

// The browse button's dialog, a folder on a hard disk, and the tip that follows.
TEST_F(InstallWindowTest, AFolderChosenInTheDialogTakesItsPlaceWithItsTip) {
  // Gives the test a machine of its own, whose drives and folders are the ones set up in the next
  // lines. It stays in place until the test ends.
  testing_support::ScopedMachineRoot root;
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before anything reads the list of drives.
  std::ofstream(root.path() / "machine.json")
      << R"({"drives":[{"letter":"C"},{"letter":"D","solid_state":false,"free_bytes":500000000000}]})";
  // Creates the only folder on D:, which becomes row 0 of the dialog once that drive is opened.
  std::filesystem::create_directories(*platform::ToHostPath(u"D:\\Games"));
  // The current drive is the one that the tip recommends in place of D:.
  g_global_config->install_drive = u'C';
  auto window = MakeWindow();
  json tip;
  Run(window, [&](DuiLib::HWND hwnd) {
    Step(window, hwnd, "click:expand_btn");
    ASSERT_TRUE(driver::Click(hwnd, u"browse_btn"));
    const DuiLib::HWND dialog = driver::WaitForWindow(u"velmora_folder_dialog");
    // The row names are indexes into the list on show and are used again for each folder. The
    // drives are listed first, so row 1 is D:, and after it is opened row 0 is Games.
    for (const char* row : {"folder_btn_1", "folder_btn_0"}) {  // D:, then its only folder
      driver::Click(dialog, platform::Utf8ToUtf16(row));
      // The list must have been refilled before the next click, otherwise row 0 would still be
      // drive C:.
      driver::Sync(dialog);
    }
    driver::Click(dialog, u"confirm_btn");
    const DuiLib::HWND box = driver::WaitForWindow(u"velmora_install_messagebox");
    // Taken before the confirm click, which closes the box and its tree with it.
    tip = json::parse(driver::DumpTree(box));
    driver::Click(box, u"confirm_btn");
    driver::WaitUntilGone(box);
    driver::Sync(hwnd);
    // The product's own folder is added to the choice: D:\Games becomes D:\Games\Velmora.
    EXPECT_EQ(Control(hwnd, "install_path_edit")["text"], "D:\\Games\\Velmora");
    EndWindow(window, hwnd);
  });
  EXPECT_EQ(kit_testing::FindNode(tip["root"], "title_label")["text"], "安装建议");
  // Names both drives, the hard disk D that was chosen and the solid state drive C that is
  // suggested instead.
  EXPECT_EQ(kit_testing::FindNode(tip["root"], "content_label")["text"],
            "该目录位于机械硬盘D盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘C盘，以获得更流畅的体验");
  EXPECT_EQ(reports_.Count("rk_imp install_ssd_tip_card/confirm_btn"), 1);
}

}  // namespace
