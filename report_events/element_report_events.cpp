// The windows' element, card and box events.
#include "report_events/element_report_events.h"

#include <string>

namespace {

// Turns what happens in the installer's windows into report events. The card functions call the
// element functions once per control; the legacy variants add one key and pass on to the plain
// ones, which stamp the page, card and element ids and hand the parameters to
// ReportInstallerEvent. No state is kept here: the run's facts are read anew through
// CurrentInstallerRunFacts, so an event carries the values of the moment it is sent.
// ReportCardImpEnd picks the card function that matches the window in use.
const char* OnOff(bool on) { return on ? "1" : "0"; }
const char* Setup(bool enabled) { return enabled ? "enable" : "disable"; }

// Assigns by key, so a page, card or element id that the caller already put into params is
// replaced.
void SetElement(const InstallerRunFacts& facts, std::string_view card, std::string_view element,
                ReportParams& params) {
  params["page_id"] = PageId(facts);
  params["card_id"] = card;
  params["element_id"] = element;
}

}  // namespace

void ReportElementImp(bool shown, std::string_view card, std::string_view element, ReportParams params) {
  const InstallerRunFacts facts = CurrentInstallerRunFacts();
  SetElement(facts, card, element, params);
  // This holds for each element of the card, title buttons included, because they all come through
  // here. The start of exposure carries neither key.
  if (!shown && card == "installing_card") {
    params["error_code"] = std::to_string(facts.exit_code);
    params["duration_time"] = DurationMs(facts);
  }
  ReportInstallerEvent(shown ? "rk_imp" : "rk_imp_end", std::move(params));
}

void ReportElementImpLegacy(bool shown, std::string_view card, std::string_view element, bool legacy,
                            ReportParams params) {
  params["legacy"] = OnOff(legacy);
  ReportElementImp(shown, card, element, std::move(params));
}

void ReportElementClick(std::string_view card, std::string_view element, ReportParams params) {
  SetElement(CurrentInstallerRunFacts(), card, element, params);
  ReportInstallerEvent("rk_clck", std::move(params));
}

void ReportElementClickLegacy(std::string_view card, std::string_view element, bool legacy, ReportParams params) {
  params["legacy"] = OnOff(legacy);
  ReportElementClick(card, element, std::move(params));
}

void ReportTitleButtonsImp(bool shown, std::string_view card, bool legacy) {
  ReportElementImpLegacy(shown, card, "close_btn", legacy);
  ReportElementImpLegacy(shown, card, "mini_btn", legacy);
}

// The option's "setup" value is read when the event is sent, so the end of exposure tells the
// state in which the user left it.
void ReportInstallStartCardImp(bool shown, bool legacy) {
  constexpr std::string_view card = "install_start_card";
  ReportTitleButtonsImp(shown, card, legacy);
  ReportElementImpLegacy(shown, card, "install_btn", legacy);
  ReportElementImpLegacy(shown, card, "authorize_option", legacy,
                         {{"setup", Setup(CurrentInstallerRunFacts().authorize_option)}});
  ReportElementImpLegacy(shown, card, "terms_label", legacy);
  ReportElementImpLegacy(shown, card, "expand_btn", legacy);
}

void ReportCustomInstallCardImp(bool shown) {
  constexpr std::string_view card = "custom_install_card";
  // One snapshot serves all three options, so their "setup" values belong to the same moment.
  const InstallerRunFacts facts = CurrentInstallerRunFacts();
  ReportElementImp(shown, card, "browse_btn");
  ReportElementImp(shown, card, "start_menu_option", {{"setup", Setup(facts.create_start_menu_link)}});
  ReportElementImp(shown, card, "desktop_link_option", {{"setup", Setup(facts.create_desktop_link)}});
  ReportElementImp(shown, card, "auto_start_option", {{"setup", Setup(facts.auto_start_market)}});
}

// The title buttons go through the legacy variant and carry "legacy" "0"; the two feedback
// elements are sent without that key.
void ReportInstallingCardImp(bool shown) {
  constexpr std::string_view card = "installing_card";
  ReportTitleButtonsImp(shown, card, false);
  ReportElementImp(shown, card, "feedback_icon");
  ReportElementImp(shown, card, "feedback_label");
}

void ReportInstallCompleteCardImp(bool shown, bool legacy) {
  constexpr std::string_view card = "install_complete_card";
  ReportTitleButtonsImp(shown, card, legacy);
  ReportElementImpLegacy(shown, card, "complete_btn", legacy);
}

// Uses the same card id as the main window's start card, but has a cancel button in place of the
// title buttons and no expand button.
void ReportSdkInstallStartCardImp(bool shown, bool legacy) {
  constexpr std::string_view card = "install_start_card";
  ReportElementImpLegacy(shown, card, "install_btn", legacy);
  ReportElementImpLegacy(shown, card, "cancel_btn", legacy);
  ReportElementImpLegacy(shown, card, "authorize_option", legacy,
                         {{"setup", Setup(CurrentInstallerRunFacts().authorize_option)}});
  ReportElementImpLegacy(shown, card, "terms_label", legacy);
}

// A single event with a placeholder element id stands for the whole card, so its exposure is still
// counted.
void ReportSdkInstallingCardImp(bool shown) { ReportElementImp(shown, "installing_card", "none_element"); }

void ReportCardImpEnd(std::string_view card, bool legacy) {
  if (CurrentInstallerRunFacts().sdk_window) {
    if (card == "install_start_card") ReportSdkInstallStartCardImp(false, legacy);
    if (card == "installing_card") ReportSdkInstallingCardImp(false);
    // Both windows use the ids "install_start_card" and "installing_card"; without this return the
    // main window's elements would be reported as well.
    return;
  }
  if (card == "install_start_card") ReportInstallStartCardImp(false, legacy);
  if (card == "custom_install_card") ReportCustomInstallCardImp(false);
  if (card == "installing_card") ReportInstallingCardImp(false);
  if (card == "install_complete_card") ReportInstallCompleteCardImp(false, legacy);
}

void ReportMessageBoxImp(bool shown, std::string_view card, std::string_view source_card) {
  const bool feedback = card == "install_feedback_tip_card";
  const std::string error_code = std::to_string(CurrentInstallerRunFacts().exit_code);
  // The close button is common to all boxes; the feedback tip has its own other two, and any other
  // card id gets confirm and cancel.
  for (const char* button : {"close_btn", feedback ? "joinzv_btn" : "confirm_btn", feedback ? "forum_btn" : "cancel_btn"})
    ReportElementImp(shown, card, button, {{"source_card_id", std::string(source_card)}, {"error_code", error_code}});
}

void ReportMessageBoxClick(std::string_view card, std::string_view source_card, std::string_view element,
                           ReportParams params) {
  const InstallerRunFacts facts = CurrentInstallerRunFacts();
  params["source_card_id"] = source_card;
  params["error_code"] = std::to_string(facts.exit_code);
  // The card is checked too, because other boxes also have a "confirm_btn" and their clicks carry
  // no duration.
  if (card == "quit_install_card" && element == "confirm_btn") params["duration_time"] = DurationMs(facts);
  ReportElementClick(card, element, std::move(params));
}
