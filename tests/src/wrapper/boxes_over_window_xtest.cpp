// On a real X server: the quit question and the feedback box over the installer window, opened
// and answered by X clicks, with screenshots of the screen as a person sees it (build folder,
// test-artefacts/ui).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "foundation/path_manager.h"
#include "platform/duilib/button.h"
#include "platform/duilib/window_driver.h"
#include "platform/resources.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "src/global_config.h"
#include "tests/platform/duilib/tree_dump.h"
#include "tests/platform/duilib/x_display.h"
#include "tests/src/wrapper/test_install_window.h"
#include "tests/src/wrapper/window_fixture.h"

namespace {

namespace driver = DuiLib::driver;
// Runs the installer window in Exec on the test's thread while a second thread plays the person,
// clicking through the X server and saving screenshots. The person cancels the quit question, has
// the feedback box opened and answers it, then asks to quit again and confirms. That last
// confirmation ends Exec, so the order of the steps matters. The feedback calls are read only
// after the two threads have joined.
constexpr auto Find = kit_testing::FindNode;
using nlohmann::json;
using window_testing::TestInstallWindow;

// A real click of the X server at the centre of the named control of a window of the class.
void XClick(DuiLib::HWND hwnd, const std::string& class_name, const std::string& control) {
  // The anchors matter: without them "velmora_install" would also match the message box and the
  // feedback box, whose class names begin with it.
  const std::string id = x_testing::Xdotool("search --class '^" + class_name + "$'");
  // A failed assertion leaves only this function; the person's thread goes on with its next step.
  ASSERT_FALSE(id.empty()) << class_name;
  const json pos = Find(json::parse(driver::DumpTree(hwnd))["root"], control)["pos"];
  ASSERT_FALSE(pos.is_null()) << control;
  // The dumped position is left, top, width and height within the window. A control at left 100
  // with width 40 is clicked at x 120.
  const int x = pos[0].get<int>() + pos[2].get<int>() / 2, y = pos[1].get<int>() + pos[3].get<int>() / 2;
  x_testing::Xdotool("mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// The window as it looks while components download.
void ShowInstalling(TestInstallWindow& w) {
  // Sets the controls directly, with no install running. Every name must exist in the skin, since
  // the results are used unchecked.
  DuiLib::CPaintManagerUI& pm = w.GetPaintManager();
  pm.FindControl(u"main_display_card")->SetVisible(false);
  pm.FindControl(u"installing_display_card")->SetVisible(true);
  pm.FindControl(u"display_card")->SetBkImage(u"img/carousel_0.png");
  pm.FindControl(u"install_start_card")->SetVisible(false);
  pm.FindControl(u"installing_card")->SetVisible(true);
  pm.FindControl(u"installing_precent_label")->SetText(u"42.00% 正在下载星匣组件，请稍候...");
  // Matches the 42.00% in the label above.
  pm.FindControl<DuiLib::CProgressUI>(u"installing_progress")->SetValue(42);
  pm.FindControl(u"feedback_label")->SetText(u"加群反馈：" + platform::Utf8ToUtf16(w.feedback_config().zv_number));
  pm.FindControl(u"title_tag_label")->SetVisible(false);
  pm.FindControl(u"mini_btn")->SetPadding(DuiLib::RECT{498, 16, 0, 0});
}

TEST(BoxesOverTheWindow, TheQuitQuestionAndTheFeedbackBoxAsAPersonSeesThem) {
  // The skin has to be registered before the window is created, which builds its controls from it.
  // It is declared before the window and so outlives it.
  const auto skin = platform::FindResource(platform::OwnModule(), u"ZIPRES", 102);
  ASSERT_TRUE(skin && !skin->empty());
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_RESOURCETYPE::UILIB_ZIPRESOURCE);
  DuiLib::CPaintManagerUI::SetResourceZip(skin->data(), skin->size());
  PathManager::Instance().Init(u"Velmora");
  const auto shots = window_testing::ArtefactDir();
  window_testing::RecordedFeedback feedback;

  auto window = MakeFrontEnd<TestInstallWindow>();
  std::thread person([&] {
    const DuiLib::HWND hwnd = driver::WaitForWindow(window_testing::kWindow);
    EXPECT_TRUE(driver::SaveScreenPng(shots / "install_window.png"));

    XClick(hwnd, "velmora_install", "close_btn");
    const DuiLib::HWND quit = driver::WaitForWindow(u"velmora_install_messagebox");
    EXPECT_TRUE(driver::SaveScreenPng(shots / "quit_box_over_window.png"));
    XClick(quit, "velmora_install_messagebox", "cancel_btn");
    driver::WaitUntilGone(quit);
    // The window's thread gets its turn before the check, so that a close set off by the box would
    // already have taken effect.
    driver::Sync(hwnd);
    EXPECT_TRUE(platform::IsWindow(hwnd));  // cancelled: the install goes on

    // The controls belong to the window's thread, so they are changed there and not from this one.
    driver::RunOnWindowThread(hwnd, [](DuiLib::WindowImplBase& w) { ShowInstalling(static_cast<TestInstallWindow&>(w)); });
    // Posted and not sent, so this thread does not wait for the handler and can go on to answer
    // the box.
    platform::PostMessageW(hwnd, window_testing::WM_SHOW_FEEDBACK_BOX, 0, 0);
    const DuiLib::HWND box = driver::WaitForWindow(u"velmora_install_feedback_box");
    EXPECT_TRUE(driver::SaveScreenPng(shots / "feedback_box_over_window.png"));
    XClick(box, "velmora_install_feedback_box", "joinzv_btn");
    // The box lies over the window and must be gone before the next click aims at close_btn.
    driver::WaitUntilGone(box);

    XClick(hwnd, "velmora_install", "close_btn");
    XClick(driver::WaitForWindow(u"velmora_install_messagebox"), "velmora_install_messagebox", "confirm_btn");
  });
  window->Exec();
  // The thread uses locals of this test by reference, so it has to end before they go.
  person.join();
  EXPECT_FALSE(platform::IsWindow(window->GetHWND()));
  // Exactly one call: joining is recorded once, and the quit question adds nothing.
  ASSERT_EQ(feedback.calls().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix
  // "link ".
  EXPECT_EQ(feedback.calls()[0].rfind("link ", 0), 0u);
  EXPECT_NE(feedback.calls()[0].find("+diagnosis"), std::string::npos);
}

}  // namespace
