// The OEM cache: component lists kept per channel in "OTable.db", so that a download-only run
// and a later install-only run of the same channel share one list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/common/data/client_update_info.h"
#include "src/common/data/config_table.h"

namespace oem {

class OemTable : public config_table::ConfigTable {
 public:
  // The table in "OTable.db" of the local-database folder.
  OemTable();

  // The row key of a channel's cached list.
  static std::string CacheKey(uint64_t channel);

  // Empty when nothing usable is cached for the channel.
  std::optional<data::ClientUpdateInfo> LoadClientUpdateInfo(uint64_t channel);
  void SaveClientUpdateInfo(uint64_t channel, const data::ClientUpdateInfo& info);
};

}  // namespace oem

// Empty for a text that is not JSON or lacks a required key.
std::optional<data::ClientUpdateInfo> ParseClientUpdateInfo(std::string_view text);
