// The kit's windows at run time, driven from a second thread as a person would: clicks by name,
// timers on the hand-driven clock (also inside a nested modal loop), posts from other threads,
// the close veto, and what becomes of messages and boxes when their window goes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "platform/duilib/button.h"
#include "platform/duilib/window_driver.h"
#include "platform/thread_ids.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "tests/platform/duilib/kit_fixture.h"

namespace {

using kit_testing::Layout;
using kit_testing::TestWindow;
using kit_testing::UseSkin;
namespace driver = DuiLib::driver;

// At 300 by 200 the rows stack as ok 0 to 40, off 40 to 80, the row of two 80 to 120 and tick 120
// to 140; hidden takes no room. The float covers exactly the same rectangle as under, so a click
// at the centre of either lands on over.
constexpr char kOwner[] = R"(<VerticalLayout>
    <Button name="ok" height="40" text="OK"/>
    <Button name="off" height="40" enabled="false"/>
    <Button name="hidden" height="40" visible="false"/>
    <HorizontalLayout height="40"><Button name="under" width="100"/><Button name="over" float="true" pos="0,0,100,40"/></HorizontalLayout>
    <Option name="tick" height="20"/>
  </VerticalLayout>)";

// Runs a window's modal loop on the test's own thread while a helper thread plays the user. The
// helper must be started before Run, which blocks until the window goes; WaitForWindow bridges the
// time until the window exists. Window callbacks run on the test's thread.
class KitLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { driver::UseHeadless(); }
  void SetUp() override {
    // Both layouts go into one skin, because a second UseSkin would replace the first.
    UseSkin({{"owner.xml", Layout(kOwner)}, {"box.xml", Layout("<Button name=\"close\"/>", "120,80")}});
  }
  void TearDown() override {
    // Destroying a std::thread that is still joinable ends the program. A test may have joined the
    // helper itself or never started it, hence the check.
    if (helper.joinable()) helper.join();
  }

  // The window, shown modally on this thread until it goes; the helper drives it meanwhile.
  DuiLib::UINT Run(TestWindow& window) {
    EXPECT_NE(window.Create(nullptr, u"owner", DuiLib::WS_VISIBLE, 0), nullptr) << window.GetCreateError();
    // The result is the number the window was closed with, such as 7 after Close(7), which tells a
    // test which close ended the loop.
    return window.ShowModal();
  }

  std::thread helper;
};

TEST_F(KitLoop, AClickByNameReachesTheControlAtItsCentre) {
  // Being found and getting the click are separate: off is shown but disabled, so the driver finds
  // it and no click is sent, while under is found but over receives the click.
  const struct {
    const char* target;
    bool clickable;     // the driver finds it shown
    const char* sender;  // what gets the click ("" when nothing does)
  } cases[] = {{"ok", true, "ok"}, {"off", true, ""}, {"hidden", false, ""}, {"under", true, "over"}, {"missing", false, ""}};
  for (const auto& c : cases) {
    TestWindow window(u"owner.xml");
    std::vector<std::string> clicks;
    window.on_notify = [&](DuiLib::TNotifyUI& msg) {
      if (msg.sType == "click") clicks.push_back(platform::Utf16ToUtf8(msg.pSender->GetName()));
    };
    helper = std::thread([&] {
      const DuiLib::HWND hwnd = driver::WaitForWindow(u"velmora_test_window");
      const auto at = driver::Click(hwnd, platform::Utf8ToUtf16(c.target));
      EXPECT_EQ(at.has_value(), c.clickable) << c.target;
      window.Close(7);
    });
    EXPECT_EQ(Run(window), 7u);
    // Joined in each round: assigning to a std::thread that is still joinable ends the program,
    // and the helper uses this round's window.
    helper.join();
    EXPECT_EQ(clicks, *c.sender ? std::vector<std::string>{c.sender} : std::vector<std::string>{}) << c.target;
  }
}

TEST_F(KitLoop, AnOptionSendsItsClickBeforeItToggles) {
  TestWindow window(u"owner.xml");
  std::vector<std::pair<std::string, bool>> seen;
  window.on_notify = [&](DuiLib::TNotifyUI& msg) {
    if (msg.pSender && msg.pSender->GetName() == u"tick")
      seen.emplace_back(msg.sType, static_cast<DuiLib::COptionUI*>(msg.pSender)->IsSelected());
  };
  helper = std::thread([&] {
    const DuiLib::HWND hwnd = driver::WaitForWindow(u"velmora_test_window");
    driver::Click(hwnd, u"tick");
    driver::Click(hwnd, u"tick");
    window.Close();
  });
  Run(window);
  // A click handler still reads the old state; the new one is visible from selectchanged on. Two
  // clicks cover both directions and leave the option unselected.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"click", false}, {"selectchanged", true}, {"click", true}, {"selectchanged", false}}));
}

TEST_F(KitLoop, ATimerFiresInsideANestedModalLoop) {
  TestWindow owner(u"owner.xml");
  TestWindow box(u"box.xml", u"velmora_test_box");
  bool box_was_up = false;
  owner.on_notify = [&](DuiLib::TNotifyUI& msg) {
    if (msg.sType == "click" && msg.pSender->GetName() == u"ok") {
      // Set before ShowModal, which does not return until the box is gone. The timer belongs to
      // the owner, so the box's nested loop has to deliver it; the timer then closes the box, and
      // only after that does this handler close the owner.
      owner.GetPaintManager().SetTimer(msg.pSender, 42, 500);
      box.Create(owner.GetHWND(), u"box", DuiLib::WS_VISIBLE, 0);
      box.ShowModal();
      owner.Close(3);
    }
    if (msg.sType == "timer" && msg.wParam == 42) {
      box_was_up = platform::IsWindow(box.GetHWND());
      box.Close(1);
    }
  };
  helper = std::thread([&] {
    driver::Click(driver::WaitForWindow(u"velmora_test_window"), u"ok");
    // Once the box exists the timer has been set, so the clock cannot move too early.
    driver::WaitForWindow(u"velmora_test_box");
    driver::AdvanceClock(499);
    // Lets the window thread work off what is pending, so that the check below would notice a
    // timer fired at 499.
    driver::Sync(box.GetHWND());
    EXPECT_TRUE(platform::IsWindow(box.GetHWND()));  // not due yet
    // 499 + 1 reaches the 500 the timer was set for.
    driver::AdvanceClock(1);
  });
  EXPECT_EQ(Run(owner), 3u);
  EXPECT_TRUE(box_was_up);
}

TEST_F(KitLoop, AMessagePostedFromAnotherThreadIsHandledOnTheWindowsThread) {
  TestWindow window(u"owner.xml");
  // Taken on the test's thread, which is the one that runs the loop in Run.
  const uint32_t ui_thread = platform::CurrentThreadId();
  std::vector<std::pair<DuiLib::WPARAM, uint32_t>> handled;
  window.on_custom = [&](DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM) {
    handled.emplace_back(wparam, platform::CurrentThreadId());
    if (message == DuiLib::WM_USER + 2) window.Close(5);
  };
  helper = std::thread([&] {
    const DuiLib::HWND hwnd = driver::WaitForWindow(u"velmora_test_window");
    // Posts once by handle and once through the window object. The second message closes the
    // window, so the first must be handled before it.
    EXPECT_TRUE(platform::PostMessageW(hwnd, DuiLib::WM_USER + 1, 10, 0));
    EXPECT_TRUE(window.PostMessage(DuiLib::WM_USER + 2, 11, 0));
  });
  EXPECT_EQ(Run(window), 5u);
  EXPECT_EQ(handled, (std::vector<std::pair<DuiLib::WPARAM, uint32_t>>{{10, ui_thread}, {11, ui_thread}}));
  // The window is gone: posting to it fails, so the sender keeps (and frees) what it meant to send.
  EXPECT_FALSE(platform::IsWindow(window.GetHWND()));
  EXPECT_FALSE(platform::PostMessageW(window.GetHWND(), DuiLib::WM_USER + 1, 12, 0));
}

TEST_F(KitLoop, MessagesStillQueuedWhenTheWindowGoesAreHandedBack) {
  TestWindow window(u"owner.xml");
  window.on_custom = [&](DuiLib::UINT message, DuiLib::WPARAM, DuiLib::LPARAM) {
    // Two more are queued behind this one; the window goes before they are read.
    if (message == DuiLib::WM_USER + 1) window.DestroyWindow(9);
  };
  // Needs no helper: the posts below are queued on this thread before the loop starts, so all
  // three are waiting when ShowModal reads the first.
  ASSERT_NE(window.Create(nullptr, u"owner", 0, 0), nullptr);
  for (DuiLib::WPARAM i = 1; i <= 3; ++i) window.PostMessage(DuiLib::WM_USER + static_cast<DuiLib::UINT>(i), i, 0);
  EXPECT_EQ(window.ShowModal(), 9u);
  // The first message was handled, so only the other two reach OnDiscardedMessage, in the order
  // they were posted.
  EXPECT_EQ(window.discarded, (std::vector<std::pair<DuiLib::UINT, DuiLib::WPARAM>>{{DuiLib::WM_USER + 2, 2},
                                                                                   {DuiLib::WM_USER + 3, 3}}));
}

TEST_F(KitLoop, OnCloseCanVetoACloseFromAnotherThread) {
  TestWindow window(u"owner.xml");
  window.veto_close = true;
  helper = std::thread([&] {
    const DuiLib::HWND hwnd = driver::WaitForWindow(u"velmora_test_window");
    window.Close(4);
    // Waits until the window thread has dealt with the close; otherwise the window could still be
    // there merely because the request was unread.
    driver::Sync(hwnd);
    EXPECT_TRUE(platform::IsWindow(hwnd));  // refused
    // OnClose reads the flag on the window's thread, so it is changed there and not from the
    // helper.
    driver::RunOnWindowThread(hwnd, [&](DuiLib::WindowImplBase&) { window.veto_close = false; });
    window.Close(6);
  });
  EXPECT_EQ(Run(window), 6u);
  // Both requests reached OnClose with their numbers, but only the accepted one became the loop's
  // result.
  EXPECT_EQ(window.close_requests, (std::vector<DuiLib::UINT>{4, 6}));
}

TEST_F(KitLoop, ABoxGoesWithItsOwnerAndTheModalLoopEnds) {
  TestWindow owner(u"owner.xml");
  TestWindow box(u"box.xml", u"velmora_test_box");
  // Starts at a value other than the expected 0, so the check shows that ShowModal returned.
  DuiLib::UINT box_result = 99;
  owner.on_notify = [&](DuiLib::TNotifyUI& msg) {
    if (msg.sType != "click") return;
    box.Create(owner.GetHWND(), u"box", DuiLib::WS_VISIBLE, 0);
    box_result = box.ShowModal();
  };
  helper = std::thread([&] {
    driver::Click(driver::WaitForWindow(u"velmora_test_window"), u"ok");
    const DuiLib::HWND hwnd = driver::WaitForWindow(u"velmora_test_box");
    // The owner takes no clicks while its box is up.
    const auto tree = nlohmann::json::parse(driver::DumpTree(owner.GetHWND()));
    // The nested ShowModal disables the owner, yet Close from code still works on it below.
    EXPECT_FALSE(tree["enabled"].get<bool>());
    EXPECT_TRUE(platform::IsWindow(hwnd));
    owner.Close(2);
  });
  EXPECT_EQ(Run(owner), 2u);
  // No one closed the box with a number of its own, so its loop ends with 0. That lets the owner's
  // click handler return, and Run then gives 2.
  EXPECT_EQ(box_result, 0u);
  EXPECT_FALSE(platform::IsWindow(box.GetHWND()));
}

}  // namespace
