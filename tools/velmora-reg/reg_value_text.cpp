// Parsing and showing registry values for velmora-reg.
#include "tools/velmora-reg/reg_value_text.h"

#include <fmt/format.h>

#include <charconv>

#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "platform/registry.h"

namespace velmora_reg {
namespace {

// Converts registry data between command-line text, stored bytes, and the forms shown by query and
// export. ParseTypeName and ParseData serve writing; TypeName, FormatData and ValueToJson serve
// reading, and both directions name types from the kAddable table. Numbers are stored low byte
// first, and strings are handled as NUL-separated UTF-16 units. Writing refuses malformed input
// with a message, while reading tolerates odd stored bytes: a number of the wrong length is shown
// as hex by FormatData and gets null data from ValueToJson.
struct TypeEntry {
  const char* name;
  uint32_t type;
};
// Adding a type here makes /t accept it and gives it a name in listings, but ParseData, FormatData
// and ValueToJson need a case of their own for it.
constexpr TypeEntry kAddable[] = {
    {"REG_SZ", platform::kRegSz},       {"REG_EXPAND_SZ", platform::kRegExpandSz},
    {"REG_MULTI_SZ", platform::kRegMultiSz}, {"REG_BINARY", platform::kRegBinary},
    {"REG_DWORD", platform::kRegDword}, {"REG_QWORD", platform::kRegQword},
};

// A REG_SZ's text: up to its first NUL (a missing terminator is tolerated for showing).
std::u16string Text(std::span<const uint8_t> bytes) {
  std::u16string units = platform::RegSzUnits(bytes);
  // Without a NUL, find gives npos, the largest size, and min keeps the full length.
  units.resize(std::min(units.size(), units.find(u'\0')));
  return units;
}

// The units a NUL b c NUL NUL give "a" and "bc": the third round starts at 5, finds a NUL right
// there and stops. A last string without a terminator is still taken.
std::vector<std::u16string> Strings(std::span<const uint8_t> bytes) {
  std::vector<std::u16string> items;
  const std::u16string units = platform::RegSzUnits(bytes);
  size_t start = 0;
  while (start < units.size()) {
    size_t end = units.find(u'\0', start);
    if (end == std::u16string::npos) end = units.size();
    if (end == start) break;  // the empty string ends the list
    items.push_back(units.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Starts from the last byte, so 78 56 34 12 gives 0x12345678. Callers check for 4 or 8 bytes
// first, which fits the 64-bit result.
uint64_t LittleEndian(std::span<const uint8_t> bytes) {
  uint64_t v = 0;
  for (size_t i = bytes.size(); i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

std::string Hex(std::span<const uint8_t> bytes) {
  return BytesToHex(bytes.data(), bytes.size());
}

// Decimal, or hexadecimal after "0x", that fits `bits` bits; no sign.
std::optional<uint64_t> ParseNumber(std::string_view text, int bits) {
  int base = 10;
  // More than two characters are required, so a bare "0x" stays decimal and is refused below at
  // its x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Stands after the prefix is removed, so "0x-1" is refused as well as "-1".
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The error code catches numbers beyond 64 bits; the end test catches leftovers, as in "12a".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A shift by 64 would be undefined, hence the test on bits first. For 32 bits, 4294967295 shifts
  // to 0 and passes, while 4294967296 leaves 1 and is refused.
  if (bits < 64 && v >> bits) return std::nullopt;
  return v;
}

}  // namespace

std::optional<uint32_t> ParseTypeName(std::string_view name) {
  for (const TypeEntry& e : kAddable)
    if (platform::EqualsIgnoringAsciiCase(name, e.name)) return e.type;
  return std::nullopt;
}

// Types outside the table still get a readable name: 255 becomes REG_0xFF.
std::string TypeName(uint32_t type) {
  if (type == platform::kRegNone) return "REG_NONE";
  for (const TypeEntry& e : kAddable)
    if (e.type == type) return e.name;
  return fmt::format("REG_0x{:X}", type);
}

std::optional<std::vector<uint8_t>> ParseData(uint32_t type, std::u16string_view data, std::u16string_view separator,
                                              std::string* error) {
  std::vector<uint8_t> out;
  const std::string narrow = WideToUtf8(data);
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      platform::AppendRegSzBytes(out, data);
      return out;
    case platform::kRegMultiSz: {
      size_t start = 0;
      // Equality stays in the loop so that a trailing separator is noticed: "a;" split at ";"
      // comes back with start 2 and size 2, finds an empty string and is refused. Without a
      // trailing separator the last step moves start past the size.
      while (!data.empty() && start <= data.size()) {
        size_t end = separator.empty() ? std::u16string_view::npos : data.find(separator, start);
        if (end == std::u16string_view::npos) end = data.size();
        if (end == start) {
          *error = "ERROR: REG_MULTI_SZ data may not hold an empty string.";
          return std::nullopt;
        }
        platform::AppendRegSzBytes(out, data.substr(start, end - start));
        start = end + separator.size();
      }
      // One more UTF-16 NUL closes the list; for empty data it is all that is stored.
      out.push_back(0);
      out.push_back(0);
      return out;
    }
    case platform::kRegDword:
    case platform::kRegQword: {
      const int bits = type == platform::kRegDword ? 32 : 64;
      const std::optional<uint64_t> v = ParseNumber(narrow, bits);
      if (!v) {
        *error = fmt::format("ERROR: Invalid {} data '{}': a number of at most {} bits, decimal or 0x hex.",
                             TypeName(type), narrow, bits);
        return std::nullopt;
      }
      // Writes 4 or 8 bytes, lowest first: 258 as REG_DWORD becomes 02 01 00 00.
      for (int i = 0; i < bits / 8; ++i) out.push_back(static_cast<uint8_t>(*v >> (8 * i)));
      return out;
    }
    case platform::kRegBinary: {
      const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      // Empty text has an even length and stores a value of zero bytes. The loop stops at the
      // first bad pair.
      bool ok = narrow.size() % 2 == 0;
      for (size_t i = 0; ok && i < narrow.size(); i += 2) {
        const int hi = digit(narrow[i]), lo = digit(narrow[i + 1]);
        ok = hi >= 0 && lo >= 0;
        if (ok) out.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
      if (!ok) {
        *error = fmt::format("ERROR: Invalid REG_BINARY data '{}': an even number of hex digits.", narrow);
        return std::nullopt;
      }
      return out;
    }
    default:
      *error = fmt::format("ERROR: Invalid type {}.", TypeName(type));
      return std::nullopt;
  }
}

std::string FormatData(uint32_t type, std::span<const uint8_t> bytes) {
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz: return WideToUtf8(Text(bytes));
    case platform::kRegMultiSz: {
      std::string out;
      for (const std::u16string& item : Strings(bytes)) {
        // Joins with the same two characters that add splits on by default, so the shown text can
        // be given back to /d unless an item holds that sequence itself.
        if (!out.empty()) out += "\\0";
        out += WideToUtf8(item);
      }
      return out;
    }
    case platform::kRegDword:
      // Another length leaves the switch and is printed as raw hex.
      if (bytes.size() == 4) return fmt::format("0x{:x}", LittleEndian(bytes));
      break;
    case platform::kRegQword:
      if (bytes.size() == 8) return fmt::format("0x{:x}", LittleEndian(bytes));
      break;
    default: break;
  }
  return Hex(bytes);
}

nlohmann::ordered_json ValueToJson(std::u16string_view name, uint32_t type, std::span<const uint8_t> bytes) {
  nlohmann::ordered_json data;  // null unless the bytes read as their type
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      // An odd byte count cannot be whole UTF-16 units, so data stays null.
      if (bytes.size() % 2 == 0) data = WideToUtf8(Text(bytes));
      break;
    case platform::kRegMultiSz:
      if (bytes.size() % 2 == 0) {
        data = nlohmann::ordered_json::array();
        for (const std::u16string& item : Strings(bytes)) data.push_back(WideToUtf8(item));
      }
      break;
    case platform::kRegDword:
      if (bytes.size() == 4) data = LittleEndian(bytes);
      break;
    case platform::kRegQword:
      if (bytes.size() == 8) data = LittleEndian(bytes);
      break;
    default: data = Hex(bytes); break;
  }
  // The raw bytes go along in hex whatever the type, so null data loses nothing and text cut at a
  // NUL can still be seen in full.
  return {{"name", WideToUtf8(name)}, {"type", TypeName(type)}, {"data", data}, {"bytes", Hex(bytes)}};
}

}  // namespace velmora_reg
