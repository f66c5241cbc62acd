// The OEM counter: the bit set of install channels that have installed the product on this
// machine ("OemCounter" under the product key), to which a successful install adds its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct OemChannelMap {
  // Channel name to its bit.
  std::map<std::string, int32_t> channels{{"velmora", 1}, {"ved", 2}, {"mirra", 4}, {"vaderi", 8}};
  // The table allows one update, used up by the first call whatever its channel.
  std::atomic<bool> counted{false};
};

// The process's table, built on first use.
OemChannelMap& GetOemChannelMap();

// ORs the channel's bit into "OemCounter" (HKEY_LOCAL_MACHINE), at most once per table; writes
// nothing when the bit is already set or the channel is unknown.
void UpdateOemCounter(OemChannelMap& table, std::string_view channel);
