// The windows' report events.
#include "src/wrapper/window_reports.h"

#include <string>

#include "report_events/report_mgr.h"
#include "src/global_config.h"

namespace window_reports {
namespace {

std::string PageId() { return g_global_config->install_ui == 1 ? "popup_sdk_install" : "popup_install"; }

std::string DurationMs() { return std::to_string(g_global_config->install_duration.load() / 10000); }

void Send(const char* event, ReportParams params) {
  AddInstallerCommonParams(params);
  ReportMgr::GetInstance().Report(event, params);
}

void ElementImp(bool shown, std::string_view card, std::string_view element, ReportParams params) {
  params["page_id"] = PageId();
  params["card_id"] = card;
  params["element_id"] = element;
  if (!shown && card == "installing_card") {
    params["error_code"] = std::to_string(g_global_config->exit_code.load());
    params["duration_time"] = DurationMs();
  }
  Send(shown ? "rk_imp" : "rk_imp_end", std::move(params));
}

}  // namespace

void ElementClick(std::string_view card, std::string_view element, ReportParams params) {
  params["page_id"] = PageId();
  params["card_id"] = card;
  params["element_id"] = element;
  Send("rk_clck", std::move(params));
}

void MessageBoxImp(bool shown, std::string_view card, std::string_view source_card) {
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
  if (card == "quit_install_card" && element == "confirm_btn") params["duration_time"] = DurationMs();
  ElementClick(card, element, std::move(params));
}

void CardImpEnd(std::string_view card, bool legacy) {
  if (card.empty()) return;
  ElementImp(false, card, "card", {{"legacy", legacy ? "1" : "0"}});
}

}  // namespace window_reports
