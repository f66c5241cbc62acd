// The report events of the installer's windows and boxes: clicks, the boxes' buttons and the
// cards' elements shown and hidden. Each goes through the report facade with the
// installer's common keys; "page_id" names the window in use.
#pragma once

#include <string_view>

#include "report_events/installer_report_events.h"

namespace window_reports {

// "rk_clck" with "card_id" and "element_id"; the legacy form adds "legacy".
void ElementClick(std::string_view card, std::string_view element, ReportParams params = {});
void ElementClickLegacy(std::string_view card, std::string_view element, bool legacy, ReportParams params = {});
// "rk_imp" (shown) or "rk_imp_end" of each button of a box, with "source_card_id" and "error_code".
void MessageBoxImp(bool shown, std::string_view card, std::string_view source_card);
// A box's click: "source_card_id", "error_code", and for the confirmed quit question also
// "duration_time".
void MessageBoxClick(std::string_view card, std::string_view source_card, std::string_view element,
                     ReportParams params = {});

// Each card's elements shown ("rk_imp") or no longer shown ("rk_imp_end"), one event apiece.
// The normal window's cards:
void InstallStartCardImp(bool shown, bool legacy);
void CustomInstallCardImp(bool shown);
void InstallingCardImp(bool shown);
void InstallCompleteCardImp(bool shown, bool legacy);
// The SDK window's:
void SdkInstallStartCardImp(bool shown, bool legacy);
void SdkInstallingCardImp(bool shown);

// The end of the exposure of the card a window shows, by the window in use; a card the window
// does not have reports nothing.
void CardImpEnd(std::string_view card, bool legacy);

}  // namespace window_reports
