// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);

// The text up to its first NUL. Empty when it is not whole groups of four alphabet characters
// with padding only at the end.
std::optional<std::string> Base64Decode(std::string_view text);
