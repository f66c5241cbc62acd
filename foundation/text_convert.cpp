// The program's text conversions, over the platform's codec.
#include "foundation/text_convert.h"

#include "platform/unicode.h"

std::string WideToUtf8(std::u16string_view wide) { return platform::Utf16ToUtf8(wide); }
std::u16string Utf8ToWide(std::string_view utf8) { return platform::Utf8ToUtf16(utf8); }
