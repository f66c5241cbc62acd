// The installer's two-line toast notifications.
#pragma once

#include <string>

namespace system_toast {

// Shows a toast with two lines of text; the caller goes on whatever happens.
void ShowToast(const std::u16string& first_line, const std::u16string& second_line);

}  // namespace system_toast
