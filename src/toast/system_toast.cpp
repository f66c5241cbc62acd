// Toasts: until the notification kit is built in, each toast goes to the log.
#include "src/toast/system_toast.h"

#include "foundation/logger.h"
#include "foundation/text_convert.h"

namespace system_toast {

void ShowToast(const std::u16string& first_line, const std::u16string& second_line) {
  VLOG("toast: {} / {}", WideToUtf8(first_line), WideToUtf8(second_line));
}

}  // namespace system_toast
