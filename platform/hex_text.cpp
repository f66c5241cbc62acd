// Hex digits of bytes.
#include "platform/hex_text.h"

namespace platform {
namespace {

// Turns bytes into hex digits by using each half of a byte as an index into a 16-character table;
// percent-encoding takes the upper-case table.
constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

std::string HexText(std::string_view bytes, HexCase letters) {
  const char* digits = letters == HexCase::kUpper ? kUpperDigits : kLowerDigits;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // char may be signed, and a negative value would index before the table. As unsigned, 0xE9
    // gives digits 14 and 9, "e9".
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
  }
  return out;
}

std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char byte)) {
  std::string out;
  // A lower bound only: an encoded byte takes three characters.
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kUpperDigits[byte >> 4]);
      out.push_back(kUpperDigits[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace platform
