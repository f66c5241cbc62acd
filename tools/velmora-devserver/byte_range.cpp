// Range header resolution.
#include "tools/velmora-devserver/byte_range.h"

#include <charconv>

namespace devserver {
namespace {

// Turns a Range header into an offset and a length within a body of known size. The text is split
// at its first dash, each side must be a number to its last character, and the end is clamped to
// the body. Malformed text falls back to the whole body, while a readable range that covers
// nothing is not satisfiable; the output range is written only for a partial answer.
bool ParseNumber(std::string_view text, uint64_t& out) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

RangeAnswer ResolveRange(std::string_view header, uint64_t size, ByteRange& range) {
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return RangeAnswer::kWhole;
  const std::string_view range_text = header.substr(kUnit.size());
  if (range_text.find(',') != std::string_view::npos) return RangeAnswer::kWhole;
  const size_t dash = range_text.find('-');
  if (dash == std::string_view::npos) return RangeAnswer::kWhole;
  const std::string_view a = range_text.substr(0, dash);
  const std::string_view b = range_text.substr(dash + 1);
  uint64_t first = 0;
  uint64_t last = 0;
  if (a.empty()) {  // the last n bytes
    uint64_t n = 0;
    if (!ParseNumber(b, n)) return RangeAnswer::kWhole;
    if (n == 0 || size == 0) return RangeAnswer::kNotSatisfiable;
    // With size 1000, "-200" gives 800 to 999; a larger n starts at 0 instead of wrapping below
    // it.
    first = n >= size ? 0 : size - n;
    last = size - 1;
  } else {
    if (!ParseNumber(a, first)) return RangeAnswer::kWhole;
    if (b.empty()) {
      last = size == 0 ? 0 : size - 1;
    } else if (!ParseNumber(b, last) || last < first) {
      return RangeAnswer::kWhole;
    }
    // Catches an empty body too, as any first is at least 0.
    if (first >= size) return RangeAnswer::kNotSatisfiable;
    if (last >= size) last = size - 1;
  }
  range.first = first;
  range.length = last - first + 1;
  return RangeAnswer::kPartial;
}

}  // namespace devserver
