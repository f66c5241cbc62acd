// The windows' report events.
#include "src/wrapper/window_reports.h"

#include <string>

#include "report_events/report_mgr.h"
#include "src/global_config.h"

namespace window_reports {
namespace {

// Builds the windows' click and exposure events and sends them. The card functions list a card's
// elements and call ElementImp once per element; clicks go through ElementClick; both end in Send,
// which adds the common keys. Page, options, exit code and duration are read from g_global_config
// at the moment of the call, so that object must exist first, and a card's end event can carry
// other values than its shown event. CardImpEnd chooses the card function for the window in use.
std::string PageId() { return g_global_config->install_ui == 1 ? "popup_sdk_install" : "popup_install"; }

// Integer division drops the rest: a stored 12345678 gives "1234", and a value below 10000 gives
// "0".
std::string DurationMs() { return std::to_string(g_global_config->install_duration.load() / 10000); }

// The one way out to ReportMgr for this file, so the common keys are added in a single place.
// params is a copy, and the caller's map stays as it was.
void Send(const char* event, ReportParams params) {
  AddInstallerCommonParams(params);
  ReportMgr::GetInstance().Report(event, params);
}

// Sets the three identifying keys itself, after the caller's params, so a caller needs to pass
// just the extras.
void ElementImp(bool shown, std::string_view card, std::string_view element, ReportParams params) {
  params["page_id"] = PageId();
  params["card_id"] = card;
  params["element_id"] = element;
  // The outcome belongs to the end of the installing card. Exit code and duration must be stored
  // before that card's end is reported, or the event carries the earlier values.
  if (!shown && card == "installing_card") {
    params["error_code"] = std::to_string(g_global_config->exit_code.load());
    params["duration_time"] = DurationMs();
  }
  Send(shown ? "rk_imp" : "rk_imp_end", std::move(params));
}

std::string Setup(bool on) { return on ? "enable" : "disable"; }

std::string LegacyText(bool legacy) { return legacy ? "1" : "0"; }

void TitleButtonsImp(bool shown, std::string_view card, bool legacy) {
  for (const char* button : {"close_btn", "mini_btn"}) ElementImp(shown, card, button, {{"legacy", LegacyText(legacy)}});
}

}  // namespace

// Adds the "legacy" key and leaves the rest to ElementClick.
void ElementClickLegacy(std::string_view card, std::string_view element, bool legacy, ReportParams params) {
  params["legacy"] = LegacyText(legacy);
  ElementClick(card, element, std::move(params));
}

void ElementClick(std::string_view card, std::string_view element, ReportParams params) {
  params["page_id"] = PageId();
  params["card_id"] = card;
  params["element_id"] = element;
  Send("rk_clck", std::move(params));
}

void MessageBoxImp(bool shown, std::string_view card, std::string_view source_card) {
  // The feedback box reports different names for its two text buttons; the close button is common
  // to both kinds. Either way one call sends three events.
  const bool feedback = card == "install_feedback_tip_card";
  for (const char* button : {"close_btn", feedback ? "joinzv_btn" : "confirm_btn", feedback ? "forum_btn" : "cancel_btn"})
    ElementImp(shown, card, button,
               {{"source_card_id", std::string(source_card)},
                {"error_code", std::to_string(g_global_config->exit_code.load())}});
}

void MessageBoxClick(std::string_view card, std::string_view source_card, std::string_view element,
                     ReportParams params) {
  params["source_card_id"] = source_card;
  params["error_code"] = std::to_string(g_global_config->exit_code.load());
  // Quitting is confirmed while the run is cut short, so this click carries the duration reached;
  // cancelling the question does not.
  if (card == "quit_install_card" && element == "confirm_btn") params["duration_time"] = DurationMs();
  ElementClick(card, element, std::move(params));
}

// Sends six events: the two title buttons and four elements of the card. All of them carry the
// legacy key.
void InstallStartCardImp(bool shown, bool legacy) {
  constexpr std::string_view card = "install_start_card";
  const std::string l = LegacyText(legacy);
  TitleButtonsImp(shown, card, legacy);
  ElementImp(shown, card, "install_btn", {{"legacy", l}});
  // The setup value is the option's state now, so the end event tells how the option stood when
  // the card went away.
  ElementImp(shown, card, "authorize_option", {{"setup", Setup(g_global_config->authorize_option)}, {"legacy", l}});
  ElementImp(shown, card, "terms_label", {{"legacy", l}});
  ElementImp(shown, card, "expand_btn", {{"legacy", l}});
}

void CustomInstallCardImp(bool shown) {
  constexpr std::string_view card = "custom_install_card";
  const InstallConfig& config = g_global_config->install_config;
  ElementImp(shown, card, "browse_btn", {});
  // The configuration holds these switches as numbers; any nonzero value is reported as "enable".
  ElementImp(shown, card, "start_menu_option", {{"setup", Setup(config.create_start_menu_link != 0)}});
  ElementImp(shown, card, "desktop_link_option", {{"setup", Setup(config.create_desktop_link != 0)}});
  ElementImp(shown, card, "auto_start_option", {{"setup", Setup(config.auto_start_market != 0)}});
}

// The title buttons report legacy "0" here, while the feedback elements have no such key. With
// shown false, ElementImp adds exit code and duration to all four events.
void InstallingCardImp(bool shown) {
  constexpr std::string_view card = "installing_card";
  TitleButtonsImp(shown, card, false);
  ElementImp(shown, card, "feedback_icon", {});
  ElementImp(shown, card, "feedback_label", {});
}

void InstallCompleteCardImp(bool shown, bool legacy) {
  constexpr std::string_view card = "install_complete_card";
  TitleButtonsImp(shown, card, legacy);
  ElementImp(shown, card, "complete_btn", {{"legacy", LegacyText(legacy)}});
}

// Uses the same card id as the normal window's start card; "page_id" tells them apart. There are
// no title buttons, and a cancel button takes the place of the expand button.
void SdkInstallStartCardImp(bool shown, bool legacy) {
  constexpr std::string_view card = "install_start_card";
  const std::string l = LegacyText(legacy);
  ElementImp(shown, card, "install_btn", {{"legacy", l}});
  ElementImp(shown, card, "cancel_btn", {{"legacy", l}});
  ElementImp(shown, card, "authorize_option", {{"setup", Setup(g_global_config->authorize_option)}, {"legacy", l}});
  ElementImp(shown, card, "terms_label", {{"legacy", l}});
}

// One event stands for the whole card; its end still gets exit code and duration, because the card
// id is the one ElementImp looks for.
void SdkInstallingCardImp(bool shown) { ElementImp(shown, "installing_card", "none_element", {}); }

void CardImpEnd(std::string_view card, bool legacy) {
  if (g_global_config->install_ui == 1) {
    if (card == "install_start_card") SdkInstallStartCardImp(false, legacy);
    if (card == "installing_card") SdkInstallingCardImp(false);
    // Two card ids exist in both windows; without this return their end would be reported a second
    // time with the normal window's elements.
    return;
  }
  if (card == "install_start_card") InstallStartCardImp(false, legacy);
  if (card == "custom_install_card") CustomInstallCardImp(false);
  if (card == "installing_card") InstallingCardImp(false);
  if (card == "install_complete_card") InstallCompleteCardImp(false, legacy);
}

}  // namespace window_reports
