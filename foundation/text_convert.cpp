// The program's text conversions, over the platform's codecs.
#include "foundation/text_convert.h"

#include "platform/code_page.h"
#include "platform/hex_text.h"
#include "platform/unicode.h"

// Forwards each conversion to a platform codec; the ANSI pair asks for the machine's code page on
// each call, so its bytes can read differently on another machine.
std::string WideToUtf8(std::u16string_view wide) { return platform::Utf16ToUtf8(wide); }
std::u16string Utf8ToWide(std::string_view utf8) { return platform::Utf8ToUtf16(utf8); }

std::string WideToAnsi(std::u16string_view wide) {
  return platform::Utf16ToCodePage(wide, platform::AnsiCodePage());
}

std::u16string AnsiToWide(std::string_view ansi) {
  return platform::CodePageToUtf16(ansi, platform::AnsiCodePage());
}

std::string BytesToHex(const void* data, size_t size) {
  // The explicit size keeps NUL bytes in: 00 AF gives "00AF".
  return platform::HexText(std::string_view(static_cast<const char*>(data), size), platform::HexCase::kUpper);
}
