// Registry values as velmora-reg reads them from its command line and shows them: type names,
// /d data turned into the stored bytes, and bytes turned back into reg.exe's text or JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_reg {

// "REG_SZ" ... for the six types that may be added; empty for any other text.
std::optional<uint32_t> ParseTypeName(std::string_view name);
// The type's name; REG_NONE and numbers of no known type ("REG_0x1234") as well.
std::string TypeName(uint32_t type);

// The bytes to store for /d data of a type; empty with a message in *error for bad data.
// REG_MULTI_SZ items are split at `separator` ("\0" by default, as reg.exe).
std::optional<std::vector<uint8_t>> ParseData(uint32_t type, std::u16string_view data, std::u16string_view separator,
                                              std::string* error);

// The data column of reg.exe's query output.
std::string FormatData(uint32_t type, std::span<const uint8_t> bytes);

// The value for export: {"name", "type", "data", "bytes"} where "bytes" are the raw bytes in
// hex and "data" their reading (null when they do not fit the type).
nlohmann::ordered_json ValueToJson(std::u16string_view name, uint32_t type, std::span<const uint8_t> bytes);

}  // namespace velmora_reg
