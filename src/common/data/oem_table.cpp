// The OEM cache of component lists.
#include "src/common/data/oem_table.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "src/common/data/json_text.h"

namespace oem {

// Stores each channel's component list as compact JSON in the plain value column of the inherited
// table, and parses it back on load.
OemTable::OemTable() : ConfigTable(LocalDatabaseFile(u"OTable.db")) {}

// Channel 7 gives "oem.channel.client_update_info.7".
std::string OemTable::CacheKey(uint64_t channel) { return fmt::format("oem.channel.client_update_info.{}", channel); }

std::optional<data::ClientUpdateInfo> OemTable::LoadClientUpdateInfo(uint64_t channel) {
  const auto item = Get(CacheKey(channel));
  if (!item) return std::nullopt;
  return ParseClientUpdateInfo(item->value);
}

void OemTable::SaveClientUpdateInfo(uint64_t channel, const data::ClientUpdateInfo& info) {
  // The result of Set is dropped, so after a failed write a later load sees the previous list or
  // none.
  Set({.key = CacheKey(channel), .value = CompactJson(info), .encrypt = false, .json_data = ""});
}

}  // namespace oem

std::optional<data::ClientUpdateInfo> ParseClientUpdateInfo(std::string_view text) {
  try {
    // Component checks run here too: one invalid name or number rejects the whole list.
    return nlohmann::json::parse(text).get<data::ClientUpdateInfo>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}
