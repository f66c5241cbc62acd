// Reading and writing the install-configuration stamp, and the JSON hook of InstallConfig.
#include "src/install_config.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "foundation/md5.h"
#include "platform/ascii_case.h"

namespace {

// Packs a JSON text into a block and trailer for the end of a file, gets it back out, edits its
// raw text and fills an InstallConfig from the parsed form. MakeInstallConfigStamp lays down text,
// NUL padding and a trailer with magic, length and MD5; ReadInstallJsonBlock works backwards from
// the file's end and hands out text once the MD5 agrees. In from_json the numeric fields go
// through ReadUnsigned, ReadEnum and ReadSwitch, which throw type error 302 for a value of the
// wrong kind. CutTopLevelStringValue scans characters without parsing, so the text around a cut
// keeps its exact bytes.
[[noreturn]] void ThrowNotNumber(const nlohmann::json& j) {
  throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
}

// uint64 fields: any JSON number, a float truncated toward zero (saturated at the range's ends).
uint64_t ReadUnsigned(const nlohmann::json& j) {
  if (!j.is_number()) ThrowNotNumber(j);
  if (!j.is_number_float()) return j.get<uint64_t>();
  const double d = std::trunc(j.get<double>());
  // Written as a negation so that NaN, which fails every comparison, gives 0 along with the
  // negatives.
  if (!(d > 0)) return 0;
  // The bound is 2^64, which a double holds exactly; casting a value this large to uint64_t would
  // be undefined.
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

// Enumerations: a JSON number, never a boolean.
int32_t ReadEnum(const nlohmann::json& j) {
  if (!j.is_number()) ThrowNotNumber(j);
  if (!j.is_number_float()) return j.get<int32_t>();
  const double d = std::trunc(j.get<double>());
  // Out of range gives 0 here, not the nearest limit as in ReadUnsigned: 2.9 becomes 2, but
  // 3000000000.0 becomes 0.
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) return 0;
  return static_cast<int32_t>(d);
}

// Switches: a number or a boolean.
int32_t ReadSwitch(const nlohmann::json& j) {
  // Booleans go first because ReadEnum throws on them; a number keeps its value, so 2 stays 2.
  if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
  return ReadEnum(j);
}

}  // namespace

std::string_view InstallJsonReadMessage(InstallJsonRead result) {
  switch (result) {
    case InstallJsonRead::kOk: return "";
    case InstallJsonRead::kNoSize: return "GetFileSizeEx failed.";
    case InstallJsonRead::kNoTrailer: return "ReadFile read magic block failed.";
    case InstallJsonRead::kBadMagic: return "compare magic failed.";
    case InstallJsonRead::kNoBlock: return "ReadFile failed.";
    case InstallJsonRead::kMd5Mismatch: return "install json md5 mismatch";
  }
  return "";
}

// Neither text nor block_length is touched unless the result is kOk. With a 1000-byte file and a
// length of 100, the trailer is read at 960 and the block at 860.
InstallJsonRead ReadInstallJsonBlock(const std::filesystem::path& host_file, std::string& text,
                                     uint32_t* block_length) {
  std::ifstream in(host_file, std::ios::binary | std::ios::ate);
  // Opened at its end, the stream's position is the file size; a failed open gives -1 and so
  // kNoSize.
  const std::streamoff end = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (end < 0) return InstallJsonRead::kNoSize;
  const auto size = static_cast<uint64_t>(end);

  unsigned char trailer[kInstallConfigTrailerSize] = {};
  if (size < kInstallConfigTrailerSize) return InstallJsonRead::kNoTrailer;
  in.seekg(static_cast<std::streamoff>(size - kInstallConfigTrailerSize));
  if (!in.read(reinterpret_cast<char*>(trailer), sizeof trailer)) return InstallJsonRead::kNoTrailer;

  const uint16_t magic = static_cast<uint16_t>(trailer[0] | (trailer[1] << 8));
  // Little-endian, whatever the machine's byte order: bytes 2C 01 00 00 give 300.
  const uint32_t length = static_cast<uint32_t>(trailer[2]) | (static_cast<uint32_t>(trailer[3]) << 8) |
                          (static_cast<uint32_t>(trailer[4]) << 16) | (static_cast<uint32_t>(trailer[5]) << 24);
  if (magic != kInstallConfigMagic || length == 0) return InstallJsonRead::kBadMagic;

  // A length that does not fit before the trailer is refused before anything is allocated.
  if (length > size - kInstallConfigTrailerSize) return InstallJsonRead::kNoBlock;
  std::string block(length, '\0');
  in.seekg(static_cast<std::streamoff>(size - kInstallConfigTrailerSize - length));
  if (!in.read(block.data(), static_cast<std::streamsize>(length))) return InstallJsonRead::kNoBlock;

  // The MD5 text ends at its NUL, and never runs past its 33 bytes.
  const char* md5_field = reinterpret_cast<const char*>(trailer + kInstallConfigMd5Offset);
  const std::string_view stored(md5_field, strnlen(md5_field, kInstallConfigMd5Size));
  // The digest covers the whole block with its NUL padding, so it is compared before the text is
  // cut at the first NUL.
  if (!platform::EqualsIgnoringAsciiCase(Md5Hex(block), stored)) return InstallJsonRead::kMd5Mismatch;

  text.assign(block.data(), strnlen(block.data(), block.size()));
  if (block_length) *block_length = length;
  return InstallJsonRead::kOk;
}

// The padding goes in before the digest and the length are taken, so both include it. Empty json
// without padding gives length 0, which ReadInstallJsonBlock refuses as kBadMagic.
std::string MakeInstallConfigStamp(std::string_view json, size_t pad_nuls) {
  std::string stamp(json);
  stamp.append(pad_nuls, '\0');
  const std::string md5 = Md5Hex(stamp);
  const uint32_t length = static_cast<uint32_t>(stamp.size());
  char trailer[kInstallConfigTrailerSize] = {};
  trailer[0] = static_cast<char>(kInstallConfigMagic & 0xFF);
  trailer[1] = static_cast<char>(kInstallConfigMagic >> 8);
  for (int i = 0; i < 4; ++i) trailer[2 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  // The 32 digits are copied without a terminator; the zeroed trailer supplies it.
  std::memcpy(trailer + kInstallConfigMd5Offset, md5.data(), md5.size());  // then its NUL
  trailer[kInstallConfigTrailerSize - 1] = 1;
  stamp.append(trailer, sizeof trailer);
  return stamp;
}

namespace {

// The end (one past the closing quote) of the string token that opens at start, or npos.
size_t StringTokenEnd(std::string_view text, size_t start) {
  for (size_t i = start + 1; i < text.size(); ++i) {
    // The character after a backslash is skipped, so an escaped quote does not close the token:
    // for the six characters "a\"b" opening at 0 the result is 6.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// May return text.size(), so callers check the index before they use it.
size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

}  // namespace

// Key and value are compared with the raw text, escapes not resolved. In {"a":"xy"} with key a and
// value xy, the value's token spans 5 to 9, two characters are cut at 6, and {"a":""} is left: the
// quotes stay, so the JSON remains well formed. A repeated key is cut at each match.
std::string CutTopLevelStringValue(std::string_view json, std::string_view key, std::string_view value) {
  std::string out(json);
  if (value.empty()) return out;
  std::vector<std::pair<size_t, size_t>> cuts;  // offset and length of each value's raw text
  std::vector<char> open;                       // the containers around the scan position
  for (size_t i = 0; i < json.size();) {
    const char c = json[i];
    if (c == '{' || c == '[') {
      open.push_back(c);
      ++i;
    } else if (c == '}' || c == ']') {
      if (!open.empty()) open.pop_back();
      ++i;
    } else if (c == '"') {
      const size_t end = StringTokenEnd(json, i);
      // An unterminated string ends the scan; cuts found before it are still made.
      if (end == std::string_view::npos) break;
      const size_t colon = SkipBlanks(json, end);
      // Exactly one open container, and that an object, rules out nested objects and a root array;
      // the colon tells a key from a string value.
      const bool top_level_key = open.size() == 1 && open.back() == '{' && colon < json.size() && json[colon] == ':';
      if (top_level_key && json.substr(i + 1, end - i - 2) == key) {
        const size_t v = SkipBlanks(json, colon + 1);
        if (v < json.size() && json[v] == '"') {
          const size_t v_end = StringTokenEnd(json, v);
          if (v_end == std::string_view::npos) break;
          if (json.substr(v + 1, v_end - v - 2) == value) cuts.emplace_back(v + 1, value.size());
          // Steps over the value's token so that it is not looked at as a key. A value that is no
          // string is left to the main loop, which has to see its brackets to keep the depth
          // right.
          i = v_end;
          continue;
        }
      }
      i = end;
    } else {
      ++i;
    }
  }
  // Erased from the back, because a cut shifts the text behind it and would spoil the later
  // offsets.
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) out.erase(it->first, it->second);
  return out;
}

// Absent keys leave their fields as they were, which for a fresh InstallConfig means the defaults.
// A null value counts as present and throws. Fields are assigned in the order below, so after a
// throw the earlier ones already hold new values.
void from_json(const nlohmann::json& j, InstallConfig& c) {
  if (!j.is_object()) return;
  auto with = [&j](const char* key, auto&& apply) {
    if (auto it = j.find(key); it != j.end()) apply(*it);
  };
  with("channel_id", [&](const auto& v) { c.channel_id = ReadUnsigned(v); });
  with("build_id", [&](const auto& v) { c.build_id = ReadUnsigned(v); });
  with("source_trace", [&](const auto& v) { c.source_trace = v.template get<std::string>(); });
  with("version", [&](const auto& v) { c.version = v.template get<std::string>(); });
  with("client_type", [&](const auto& v) { c.client_type = ReadEnum(v); });
  with("velmora_main_version", [&](const auto& v) { c.velmora_main_version = v.template get<std::string>(); });
  with("app_type", [&](const auto& v) { c.app_type = ReadEnum(v); });
  with("app_id", [&](const auto& v) { c.app_id = v.template get<std::string>(); });
  with("display_name", [&](const auto& v) { c.display_name = v.template get<std::string>(); });
  with("auto_start_market", [&](const auto& v) { c.auto_start_market = ReadSwitch(v); });
  with("create_desktop_link", [&](const auto& v) { c.create_desktop_link = ReadSwitch(v); });
  with("create_start_menu_link", [&](const auto& v) { c.create_start_menu_link = ReadSwitch(v); });
  with("show_tray_icon", [&](const auto& v) { c.show_tray_icon = ReadSwitch(v); });
  with("client_pseudo_protocol", [&](const auto& v) { c.client_pseudo_protocol = v.template get<std::string>(); });
  // Needs an array made up of strings; one element of another kind throws.
  with("carousel_image_url", [&](const auto& v) { c.carousel_image_url = v.template get<std::vector<std::string>>(); });
  with("install_mode", [&](const auto& v) { c.install_mode = ReadEnum(v); });
  with("pullup_type", [&](const auto& v) { c.pullup_type = ReadEnum(v); });
  with("app_pullup_type", [&](const auto& v) { c.app_pullup_type = ReadEnum(v); });
  with("install_priority", [&](const auto& v) { c.install_priority = ReadEnum(v); });
}
