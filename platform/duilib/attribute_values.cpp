// Layout attribute values.
#include "platform/duilib/attribute_values.h"

#include <charconv>
#include <vector>

namespace DuiLib {
namespace {

// Turns attribute text into numbers, rectangles, sizes, colours and flags; unreadable text gives
// an empty optional, or false for a flag. ParseRect and ParseSize go through ParseList, which cuts
// the text at commas and has ParseInt read each piece, so one bad piece fails the whole value.
// Blanks and tabs around a piece are ignored.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<int>> ParseList(std::string_view text, size_t count) {
  std::vector<int> values;
  while (values.size() < count) {
    const size_t comma = text.find(',');
    // With no comma left, substr(0, npos) takes the rest of the text as the last piece.
    const auto value = ParseInt(text.substr(0, comma));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Too few pieces fail as well: "1,2" with a count of 4 leaves the loop with two values.
  if (values.size() != count) return std::nullopt;
  return values;
}

}  // namespace

std::optional<int> ParseInt(std::string_view text) {
  text = Trim(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so "12px" is refused here rather than
  // read as 12.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<RECT> ParseRect(std::string_view text) {
  const auto v = ParseList(text, 4);
  if (!v) return std::nullopt;
  return RECT{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

std::optional<SIZE> ParseSize(std::string_view text) {
  const auto v = ParseList(text, 2);
  if (!v) return std::nullopt;
  return SIZE{(*v)[0], (*v)[1]};
}

std::optional<ARGB> ParseColor(std::string_view text) {
  text = Trim(text);
  if (text.starts_with("#"))
    text.remove_prefix(1);
  else if (text.starts_with("0x") || text.starts_with("0X"))
    text.remove_prefix(2);
  else
    return std::nullopt;
  // At most eight hex digits, so the value always fits 32 bits.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // "#102030" becomes 0xFF102030; "#80102030" keeps its own alpha, 0x80.
  return text.size() == 6 ? (0xFF000000u | value) : value;
}

bool ParseBool(std::string_view text) { return Trim(text) == "true"; }

}  // namespace DuiLib
