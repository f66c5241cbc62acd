// Text conversions for all code above the platform layer: UTF-8, UTF-16, the ANSI code page, hex.
// Ill-formed input becomes U+FFFD; surrogate pairs are joined and split as UTF-16 wants.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string WideToUtf8(std::u16string_view wide);
std::u16string Utf8ToWide(std::string_view utf8);

// In the machine's ANSI code page; what it cannot hold becomes "?".
std::string WideToAnsi(std::u16string_view wide);
// From the machine's ANSI code page; a sequence it does not define becomes U+FFFD.
std::u16string AnsiToWide(std::string_view ansi);

// Two upper-case hex digits per byte, high nibble first.
std::string BytesToHex(const void* data, size_t size);
