// Bytes as hexadecimal text: two digits per byte, and percent-encoding (%XX) of the bytes a text
// may not carry as they are.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class HexCase { kLower, kUpper };

// Two hex digits per byte, high nibble first.
std::string HexText(std::string_view bytes, HexCase letters);

// Every byte for which keep is false written as %XX (upper-case hex), the others as they are.
std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char byte));

}  // namespace platform
