// Logging body until the windows are part of the program: the box answers as closed.
#include "src/wrapper/tiny_message_box.h"

#include "foundation/logger.h"
#include "foundation/text_convert.h"

int ShowTinyMessageBox(platform::WindowHandle, std::string_view card, std::string_view from_card,
                       std::u16string_view title, std::u16string_view content, const ZVGroupCfg&,
                       std::u16string_view, std::u16string_view) {
  VLOG("message box {} (from {}): {}: {} (no windows in this build)", card, from_card, WideToUtf8(title),
       WideToUtf8(content));
  return 8;
}
