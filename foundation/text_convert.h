// UTF-8 <-> UTF-16 conversion for all code above the platform layer.
// Ill-formed input becomes U+FFFD; surrogate pairs are joined and split as UTF-16 wants.
#pragma once

#include <string>
#include <string_view>

std::string WideToUtf8(std::u16string_view wide);
std::u16string Utf8ToWide(std::string_view utf8);
