// Windows code pages for the few texts that leave the program in the ANSI code page.
// The machine's ANSI code page is "ansi_code_page" in machine.json, by default 1252.
#pragma once

#include <string>
#include <string_view>

namespace platform {

unsigned AnsiCodePage();

// UTF-16 to the code page; a character the code page cannot hold (a lone surrogate among them)
// becomes "?", its default character. An unknown code page gives "?" for every non-ASCII one.
std::string Utf16ToCodePage(std::u16string_view text, unsigned code_page);

// Bytes in the code page to UTF-16; a byte sequence the code page does not define becomes
// U+FFFD. An unknown code page keeps ASCII and gives U+FFFD for every other byte.
std::u16string CodePageToUtf16(std::string_view bytes, unsigned code_page);

}  // namespace platform
