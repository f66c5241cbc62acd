// ASCII-only case helpers for header names and digest texts.
#pragma once

#include <string>
#include <string_view>

namespace slicedl {

std::string ToLower(std::string_view text);
bool IsEqualIgnoreCase(std::string_view a, std::string_view b);

}  // namespace slicedl
