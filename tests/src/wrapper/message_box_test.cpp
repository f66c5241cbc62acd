// The two message boxes run modally on the test's thread while a second thread acts as the
// person: what each closing button returns, which buttons show, what the feedback controls do,
// and the events the boxes report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "platform/unicode.h"
#include "platform/window.h"
#include "report_events/report_mgr.h"
#include "src/global_config.h"
#include "src/wrapper/feedback_route.h"
#include "src/wrapper/feedback_tip_box.h"
#include "src/wrapper/tiny_message_box.h"
#include "tests/platform/duilib/tree_dump.h"
#include "tests/src/wrapper/window_fixture.h"

namespace {

namespace driver = DuiLib::driver;
constexpr auto Find = kit_testing::FindNode;
using nlohmann::json;

constexpr char16_t kTinyBox[] = u"velmora_install_messagebox";
constexpr char16_t kFeedbackBox[] = u"velmora_install_feedback_box";
constexpr char kLink[] = "https://group.example/join?g=123456789";

// Every event reported, as "name card/element" with the parameters a box adds.
class ReportLog : public window_testing::ReportLines {
 public:
  // The base gets the names of the parameters to print. An event that lacks one has no entry for
  // it in its line: in the expected lines of the tiny box only the click carries duration_time.
  ReportLog() : ReportLines({"source_card_id", "setup", "duration_time"}) {}
};

ZVGroupCfg Group(std::string number) {
  ZVGroupCfg group;
  group.zv_number = std::move(number);
  group.zv_group_link = kLink;
  return group;
}

// A box's show call blocks the test's thread until the box closes, so whatever clicks in it has to
// run on person, started before that call. The feedback recorder and the report log live as long
// as the test, and a loop over cases must clear or replace them itself.
class MessageBoxes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(window_testing::UseProgramSkin()); }
  void TearDown() override {
    // Destroying or assigning to a std::thread that is still joinable ends the process. This join
    // covers the tests that leave person running; the loops join it themselves before they start
    // the next one.
    if (person.joinable()) person.join();
  }
  std::thread person;
  window_testing::RecordedFeedback feedback;
  ReportLog reports;
};

TEST_F(MessageBoxes, TheTinyBoxAnswersWithTheButtonThatClosedIt) {
  const struct {
    const char16_t* confirm;
    const char16_t* cancel;
    // Clicked in this order. In the fifth case confirm_btn is hidden, so its click must do nothing
    // and the result comes from close_btn: 8, not 1.
    std::vector<const char16_t*> clicks;
    uint32_t result;
    bool confirm_shown, cancel_shown;
    // The first of the four padding numbers of confirm_btn: 20 while cancel_btn is beside it, 130
    // once an empty cancel text has hidden that button.
    int confirm_padding;
    std::vector<std::string> feedback;
  } cases[] = {
      {u"退出", u"取消", {u"confirm_btn"}, 1, true, true, 20, {}},
      {u"退出", u"取消", {u"cancel_btn"}, 2, true, true, 20, {}},
      {u"退出", u"取消", {u"close_btn"}, 8, true, true, 20, {}},
      {u"确认", u"", {u"confirm_btn"}, 1, true, false, 130, {}},
      {u"", u"", {u"confirm_btn", u"close_btn"}, 8, false, false, 130, {}},
      // The feedback controls open the group's link with a diagnosis and keep the box open.
      {u"退出", u"取消", {u"feedback_label", u"feedback_icon", u"cancel_btn"}, 2, true, true, 20,
       {std::string("link ") + kLink + " +diagnosis", std::string("link ") + kLink + " +diagnosis"}},
  };
  for (const auto& c : cases) {
    const std::string name = platform::Utf16ToUtf8(c.confirm) + "|" + platform::Utf16ToUtf8(c.cancel);
    // The lambda holds c and name by reference, so the thread has to end within this turn of the
    // loop.
    person = std::thread([&] {
      const DuiLib::HWND box = driver::WaitForWindow(kTinyBox);
      // The tree is read before any click, because the last click closes the box and leaves
      // nothing to dump.
      const json tree = json::parse(driver::DumpTree(box));
      EXPECT_EQ(Find(tree["root"], "title_label")["text"], "退出安装") << name;
      EXPECT_EQ(Find(tree["root"], "feedback_label")["text"], "加群反馈：123456789") << name;
      EXPECT_EQ(Find(tree["root"], "confirm_btn")["visible"], c.confirm_shown) << name;
      EXPECT_EQ(Find(tree["root"], "cancel_btn")["visible"], c.cancel_shown) << name;
      // A node without a padding entry reads as four zeros, so the check fails on a number and not
      // on a missing key.
      EXPECT_EQ(Find(tree["root"], "confirm_btn").value("padding", json::array({0, 0, 0, 0}))[0], c.confirm_padding);
      for (const char16_t* control : c.clicks) driver::Click(box, control);
    });
    // Returns only when a button has closed the box: 1 for confirm_btn, 2 for cancel_btn, 8 for
    // close_btn.
    EXPECT_EQ(ShowTinyMessageBox(nullptr, "quit_install_card", "installing_card", u"退出安装", u"确定要退出安装吗？",
                                 Group("123456789"), c.confirm, c.cancel),
              c.result)
        << name;
    // The join comes before the recorded calls are compared, and frees person for the next case's
    // thread.
    person.join();
    EXPECT_EQ(feedback.calls(), c.feedback) << name;
    feedback.Clear();
  }
}

TEST_F(MessageBoxes, TheTinyBoxReportsItsButtonsAndItsClicks) {
  // The click line below must show this value divided by 10000: 123450000 becomes 12345.
  g_global_config->install_duration = 123450000;
  person = std::thread([] { driver::Click(driver::WaitForWindow(kTinyBox), u"confirm_btn"); });
  ShowTinyMessageBox(nullptr, "quit_install_card", "install_start_card", u"退出安装", u"?", Group("1"), u"退出", u"取消");
  // The order is part of the check: three impressions when the box shows, the click, then three
  // impression ends, with the buttons each time as close, confirm, cancel. The source card is the
  // third argument of the call above.
  EXPECT_EQ(reports.lines(), (std::vector<std::string>{
                                 "rk_imp quit_install_card/close_btn source_card_id=install_start_card",
                                 "rk_imp quit_install_card/confirm_btn source_card_id=install_start_card",
                                 "rk_imp quit_install_card/cancel_btn source_card_id=install_start_card",
                                 "rk_clck quit_install_card/confirm_btn source_card_id=install_start_card duration_time=12345",
                                 "rk_imp_end quit_install_card/close_btn source_card_id=install_start_card",
                                 "rk_imp_end quit_install_card/confirm_btn source_card_id=install_start_card",
                                 "rk_imp_end quit_install_card/cancel_btn source_card_id=install_start_card",
                             }));
}

TEST_F(MessageBoxes, ASecondClickBeforeTheBoxIsGoneDoesNothing) {
  person = std::thread([] {
    const DuiLib::HWND box = driver::WaitForWindow(kTinyBox);
    const json pos = Find(json::parse(driver::DumpTree(box))["root"], "confirm_btn")["pos"];
    // The first two numbers of pos are the left and top edges, so adding 10 to both lands inside
    // the button. The position is read once and used for both clicks, which needs no second look
    // at a box that may be closing.
    const DuiLib::LPARAM at = DuiLib::MakePointParam(pos[0].get<int>() + 10, pos[1].get<int>() + 10);
    // Both clicks are queued before the box handles the first.
    for (int i = 0; i < 2; ++i)
      for (const DuiLib::UINT message : {DuiLib::WM_LBUTTONDOWN, DuiLib::WM_LBUTTONUP})
        platform::PostMessageW(box, message, 0, at);
  });
  // The result is still the first click's 1.
  EXPECT_EQ(ShowTinyMessageBox(nullptr, "quit_install_card", "none_card", u"下载提示", u"!", Group("1"), u"确认", u""), 1u);
  const auto lines = reports.lines();
  // rfind with position 0 matches only at the start of the line, which makes it a prefix test. A
  // count of 1 shows that the second press and release sent no event of their own.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("rk_clck", 0) == 0; }), 1);
}

TEST_F(MessageBoxes, TheFeedbackBoxActsWithOrWithoutTheDiagnosis) {
  const struct {
    // The diagnosis option starts selected, so one click on it clears it: the recorded call loses
    // " +diagnosis" and the report says setup=disable instead of enable. In the fourth case
    // forum_btn has already closed the box with 2, so the later joinzv_btn click must add neither
    // a call nor a report.
    std::vector<const char16_t*> clicks;
    uint32_t result;
    std::vector<std::string> feedback;
    const char* report;
  } cases[] = {
      {{u"joinzv_btn"}, 1, {std::string("link ") + kLink + " +diagnosis"}, "rk_clck install_feedback_tip_card/joinzv_btn source_card_id=installing_card setup=enable"},
      {{u"diagnosis_option", u"joinzv_btn"}, 1, {std::string("link ") + kLink}, "rk_clck install_feedback_tip_card/joinzv_btn source_card_id=installing_card setup=disable"},
      {{u"forum_btn"}, 2, {"page +diagnosis"}, "rk_clck install_feedback_tip_card/forum_btn source_card_id=installing_card setup=enable"},
      {{u"diagnosis_option", u"forum_btn", u"joinzv_btn"}, 2, {"page"}, "rk_clck install_feedback_tip_card/forum_btn source_card_id=installing_card setup=disable"},
      {{u"close_btn"}, 8, {}, "rk_clck install_feedback_tip_card/close_btn source_card_id=installing_card"},
  };
  for (const auto& c : cases) {
    // A new log for each case, since the count below is of this case's clicks alone; the fixture's
    // own log gathers events over the whole test.
    ReportLog log;
    person = std::thread([&] {
      const DuiLib::HWND box = driver::WaitForWindow(kFeedbackBox);
      const json tree = json::parse(driver::DumpTree(box));
      EXPECT_EQ(Find(tree["root"], "content_label")["text"],
                "若您在使用过程中遇到问题，请加入官方ZV群：987654321，工作人员将会为您解决问题。");
      EXPECT_TRUE(Find(tree["root"], "diagnosis_option")["selected"].get<bool>());
      for (const char16_t* control : c.clicks) driver::Click(box, control);
    });
    EXPECT_EQ(ShowFeedbackTipBox(nullptr, "installing_card", Group("987654321")), c.result) << c.report;
    person.join();
    EXPECT_EQ(feedback.calls(), c.feedback) << c.report;
    feedback.Clear();
    const auto lines = log.lines();
    const auto clicks = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("rk_clck", 0) == 0; });
    // Exactly one even where the case clicks several controls: turning the diagnosis option on or
    // off is not reported as a click.
    EXPECT_EQ(clicks, 1) << c.report;
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.report), lines.end()) << c.report;
  }
}

// The number goes into the text as it is, so an empty one leaves the colon directly followed by
// the comma, and the box still opens and closes as usual.
TEST_F(MessageBoxes, AnEmptyGroupNumberLeavesThePlaceholderEmpty) {
  person = std::thread([] {
    const DuiLib::HWND box = driver::WaitForWindow(kFeedbackBox);
    EXPECT_EQ(Find(json::parse(driver::DumpTree(box))["root"], "content_label")["text"],
              "若您在使用过程中遇到问题，请加入官方ZV群：，工作人员将会为您解决问题。");
    driver::Click(box, u"close_btn");
  });
  EXPECT_EQ(ShowFeedbackTipBox(nullptr, "installing_card", Group("")), 8u);
}

}  // namespace
