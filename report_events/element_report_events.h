// The report events of the installer's windows: an element of a card shown ("rk_imp"), hidden
// ("rk_imp_end") or clicked ("rk_clck"), every element of a card at once, and the boxes' buttons.
// Each carries "page_id" (the window in use), "card_id", "element_id" and the common keys.
#pragma once

#include <string_view>

#include "report_events/installer_report_events.h"

// The end of the installing card's exposure also carries "error_code" and "duration_time".
void ReportElementImp(bool shown, std::string_view card, std::string_view element, ReportParams params = {});
// The same with "legacy" "1" or "0".
void ReportElementImpLegacy(bool shown, std::string_view card, std::string_view element, bool legacy,
                            ReportParams params = {});
void ReportElementClick(std::string_view card, std::string_view element, ReportParams params = {});
void ReportElementClickLegacy(std::string_view card, std::string_view element, bool legacy, ReportParams params = {});

// Every element of one card, shown or hidden.
void ReportTitleButtonsImp(bool shown, std::string_view card, bool legacy);
void ReportInstallStartCardImp(bool shown, bool legacy);
void ReportCustomInstallCardImp(bool shown);
void ReportInstallingCardImp(bool shown);
void ReportInstallCompleteCardImp(bool shown, bool legacy);
void ReportSdkInstallStartCardImp(bool shown, bool legacy);
void ReportSdkInstallingCardImp(bool shown);
// The end of exposure of the card on show, by the window in use; a card neither window reports
// sends nothing.
void ReportCardImpEnd(std::string_view card, bool legacy);

// The three buttons of a box shown or hidden, with "source_card_id" (the card that opened it)
// and "error_code".
void ReportMessageBoxImp(bool shown, std::string_view card, std::string_view source_card);
// A box's click: "source_card_id", "error_code", and for the confirmed quit also "duration_time".
void ReportMessageBoxClick(std::string_view card, std::string_view source_card, std::string_view element,
                           ReportParams params = {});
