// The OEM counter.
#include "src/tool/oem_channels.h"

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"

// Adds the install channel's bit to a bit set in the registry. The table is a function-local
// static, so its flag lasts for the process and limits the update to one.
OemChannelMap& GetOemChannelMap() {
  static OemChannelMap table;
  return table;
}

void UpdateOemCounter(OemChannelMap& table, std::string_view channel) {
  if (table.counted.exchange(true)) return;
  const auto it = table.channels.find(std::string(channel));
  if (it == table.channels.end()) return;
  const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
  const uint64_t old_value = RegReadQword(RegRoot::kLocalMachine, key, u"OemCounter", 0);
  // With 1 stored, "ved" gives 1 | 2 = 3; a later "ved" finds 3 | 2 = 3 and writes nothing.
  const uint64_t new_value = old_value | static_cast<uint64_t>(it->second);
  if (new_value == old_value) return;
  RegWriteQword(RegRoot::kLocalMachine, key, u"OemCounter", new_value);
}
