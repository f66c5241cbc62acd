// Base64 encoding and strict decoding.
#include "foundation/base64.h"

#include <array>
#include <cstdint>

namespace {

// Converts bytes to Base64 and back by moving 24 bits at a time through one integer: three bytes
// on one side, four characters of six bits on the other. The decoder's table is derived from this
// alphabet, so the two directions cannot disagree.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its six-bit value at compile time; -1 marks everything outside the alphabet,
// "=" included.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return values;
}();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Without the unsigned step, a byte above 127 could be sign-extended and spoil the neighbouring
  // bits.
  const auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // One byte left gives two characters, two give three: "M" becomes "TQ==" and "Ma" becomes
  // "TWE=".
  if (bytes.size() - i == 1) {
    const uint32_t v = at(i) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  const size_t padding = text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    const size_t chars = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int8_t value = k < chars ? kValues[static_cast<unsigned char>(text[g + k])] : 0;
      // An "=" before the padding fails on its -1. In "AA=A" two padding places are assumed, and
      // the final "A" fails.
      if (value < 0 || (k >= chars && text[g + k] != '=')) return std::nullopt;
      v = v << 6 | static_cast<uint32_t>(value);
    }
    out.push_back(static_cast<char>(v >> 16));
    if (chars > 2) out.push_back(static_cast<char>(v >> 8));
    if (chars > 3) out.push_back(static_cast<char>(v));
  }
  return out;
}
