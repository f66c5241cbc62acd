// The small modal message box of the installer windows.
#pragma once

#include <string>
#include <string_view>

#include "platform/window.h"
#include "src/common/data/feedback_config_fetcher.h"

// Shows the box and returns when it closes: 1 confirm, 2 cancel, 8 the close button. An empty
// button text hides that button; the card names go into the box's report events.
int ShowTinyMessageBox(platform::WindowHandle parent, std::string_view card, std::string_view from_card,
                       std::u16string_view title, std::u16string_view content, const ZVGroupCfg& group,
                       std::u16string_view confirm_text, std::u16string_view cancel_text);
