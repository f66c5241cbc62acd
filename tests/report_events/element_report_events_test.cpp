// The windows' events: which elements each card's end of exposure reports on either page, the
// keys the installing card's end and the boxes add, and the common keys over the caller's.
#include "report_events/element_report_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "report_events/report_mgr.h"

namespace {

// "name card/element" and the keys that tell the events apart, as far as an event has them.
std::string Line(const std::string& name, const ReportParams& p) {
  // Every event must carry both ids: at() throws when one is missing, so such an event cannot pass
  // unnoticed.
  std::string line = name + " " + p.at("card_id") + "/" + p.at("element_id");
  // The keys are written in this fixed order and only when present, so an expected line also
  // proves that the keys it does not name are absent.
  for (const char* key : {"legacy", "setup", "source_card_id", "error_code", "duration_time"})
    if (p.count(key)) line += std::string(" ") + key + "=" + p.at(key);
  return line;
}

// Records every event that the report manager passes to its observer, in three lists that run in
// step: the formatted line, the page and the full parameters. Take() clears them, runs one report
// and returns the lines.
class ElementEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // The observer holds a pointer to this fixture, so TearDown() has to remove it before the
    // fixture is destroyed.
    ReportMgr::GetInstance().SetObserver([this](const std::string& name, const ReportParams& p) {
      std::lock_guard lock(mutex_);
      lines_.push_back(Line(name, p));
      pages_.push_back(p.at("page_id"));
      params_.push_back(p);
    });
    SetFacts(false);
  }
  void TearDown() override {
    ReportMgr::GetInstance().SetObserver(nullptr);
    SetInstallerRunFacts(nullptr);
  }

  // A run that failed with exit code 3 after 2.5 s, authorised, without a desktop link.
  static void SetFacts(bool sdk_window) {
    // The lambda captures nothing and reads the flag from this static when it is called, so the
    // last call of SetFacts() decides the window for later events.
    static bool sdk;
    sdk = sdk_window;
    SetInstallerRunFacts([] {
      InstallerRunFacts f;
      f.app_id = "app-7";
      f.sdk_window = sdk;
      f.exit_code = 3;
      // Ticks are 100 ns long, 10,000 to a millisecond: 25,000,000 of them are reported as
      // duration_time=2500.
      f.install_duration_ticks = 25'000'000;
      f.authorize_option = true;
      f.create_desktop_link = false;
      return f;
    });
  }

  std::vector<std::string> Take(const std::function<void()>& report) {
    {
      // This lock has its own block and is released before report() runs. The observer takes the
      // same mutex, which is not recursive, so holding it would deadlock when the observer is
      // called on this thread.
      std::lock_guard lock(mutex_);
      lines_.clear();
      pages_.clear();
      params_.clear();
    }
    report();
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock. The pages and parameters stay in the fixture until the
    // next Take(), and tests read them after this call.
    return lines_;
  }

  // Guards the three lists below between the observer and Take().
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> pages_;
  std::vector<ReportParams> params_;
};

TEST_F(ElementEvents, EachCardsEndReportsItsElementsOnItsPage) {
  const struct {
    bool sdk;
    const char* card;
    bool legacy;
    std::vector<std::string> lines;
  } cases[] = {
      {false, "install_start_card", true,
       {"rk_imp_end install_start_card/close_btn legacy=1", "rk_imp_end install_start_card/mini_btn legacy=1",
        "rk_imp_end install_start_card/install_btn legacy=1",
        "rk_imp_end install_start_card/authorize_option legacy=1 setup=enable",
        "rk_imp_end install_start_card/terms_label legacy=1", "rk_imp_end install_start_card/expand_btn legacy=1"}},
      {false, "custom_install_card", true,
       {"rk_imp_end custom_install_card/browse_btn", "rk_imp_end custom_install_card/start_menu_option setup=enable",
        "rk_imp_end custom_install_card/desktop_link_option setup=disable",
        "rk_imp_end custom_install_card/auto_start_option setup=enable"}},
      {false, "installing_card", true,
       {"rk_imp_end installing_card/close_btn legacy=0 error_code=3 duration_time=2500",
        "rk_imp_end installing_card/mini_btn legacy=0 error_code=3 duration_time=2500",
        "rk_imp_end installing_card/feedback_icon error_code=3 duration_time=2500",
        "rk_imp_end installing_card/feedback_label error_code=3 duration_time=2500"}},
      {false, "install_complete_card", false,
       {"rk_imp_end install_complete_card/close_btn legacy=0", "rk_imp_end install_complete_card/mini_btn legacy=0",
        "rk_imp_end install_complete_card/complete_btn legacy=0"}},
      {false, "main_card", false, {}},
      {true, "install_start_card", false,
       {"rk_imp_end install_start_card/install_btn legacy=0", "rk_imp_end install_start_card/cancel_btn legacy=0",
        "rk_imp_end install_start_card/authorize_option legacy=0 setup=enable",
        "rk_imp_end install_start_card/terms_label legacy=0"}},
      {true, "installing_card", false, {"rk_imp_end installing_card/none_element error_code=3 duration_time=2500"}},
      {true, "custom_install_card", false, {}},  // the SDK window has no such card
  };
  // The legacy argument reaches only the start card: passed as true it gives legacy=1 there, while
  // the installing card's buttons keep legacy=0 and the custom card has no such key. The setup
  // values follow the facts, so create_desktop_link = false gives setup=disable. An unknown card,
  // or one that the window does not have, reports nothing.
  for (const auto& c : cases) {
    SetFacts(c.sdk);
    EXPECT_EQ(Take([&] { ReportCardImpEnd(c.card, c.legacy); }), c.lines) << c.card << (c.sdk ? " (sdk)" : "");
    // The page depends on the kind of window alone, not on the card. For a card without events the
    // list is empty and the loop checks nothing.
    for (const std::string& page : pages_) EXPECT_EQ(page, c.sdk ? "popup_sdk_install" : "popup_install") << c.card;
  }
}

TEST_F(ElementEvents, OnlyTheEndOfTheInstallingCardCarriesTheOutcome) {
  // The facts already hold exit code 3 and the duration, yet the start of the exposure must not
  // carry them.
  EXPECT_EQ(Take([] { ReportInstallingCardImp(true); }),
            (std::vector<std::string>{"rk_imp installing_card/close_btn legacy=0", "rk_imp installing_card/mini_btn legacy=0",
                                      "rk_imp installing_card/feedback_icon", "rk_imp installing_card/feedback_label"}));
  // The first argument picks the event: false reports the end of an exposure, rk_imp_end. A single
  // element reported this way has no legacy key.
  EXPECT_EQ(Take([] { ReportElementImp(false, "install_start_card", "install_btn"); }),
            std::vector<std::string>{"rk_imp_end install_start_card/install_btn"});
}

TEST_F(ElementEvents, BoxesReportTheirButtonsAndTheConfirmedQuitItsDuration) {
  // A box names the card it was opened over as source_card_id and carries the error code, but its
  // exposure has no duration.
  EXPECT_EQ(Take([] { ReportMessageBoxImp(true, "install_feedback_tip_card", "installing_card"); }),
            (std::vector<std::string>{
                "rk_imp install_feedback_tip_card/close_btn source_card_id=installing_card error_code=3",
                "rk_imp install_feedback_tip_card/joinzv_btn source_card_id=installing_card error_code=3",
                "rk_imp install_feedback_tip_card/forum_btn source_card_id=installing_card error_code=3"}));
  // Both clicks run in one Take(), so their order is checked too. They differ only in the button,
  // and just the confirmed quit adds the duration.
  EXPECT_EQ(Take([] {
              ReportMessageBoxClick("quit_install_card", "installing_card", "confirm_btn");
              ReportMessageBoxClick("quit_install_card", "installing_card", "cancel_btn");
            }),
            (std::vector<std::string>{
                "rk_clck quit_install_card/confirm_btn source_card_id=installing_card error_code=3 duration_time=2500",
                "rk_clck quit_install_card/cancel_btn source_card_id=installing_card error_code=3"}));
}

TEST_F(ElementEvents, TheCommonKeysReplaceTheCallersOwn) {
  // The caller passes an appid of its own, which must give way to the one from the run's facts,
  // while the unrelated key x comes through unchanged.
  Take([] { ReportElementClickLegacy("install_start_card", "install_btn", true, {{"appid", "mine"}, {"x", "1"}}); });
  // Stops the test here if there is not exactly one event, since the lines below index the list.
  ASSERT_EQ(params_.size(), 1u);
  EXPECT_EQ(params_[0].at("appid"), "app-7");
  EXPECT_EQ(params_[0].at("x"), "1");
  EXPECT_EQ(params_[0].at("legacy"), "1");
}

}  // namespace
