// GetSystemPowerStatus: the mains and the system battery from /sys/class/power_supply, or what
// machine.json "power" says (null: the call fails).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

inline constexpr uint32_t kPowerTimeUnknown = 0xFFFFFFFF;

// SYSTEM_POWER_STATUS, with Windows' codes.
struct SystemPowerStatus {
  uint8_t ac_line_status = 255;        // 0 offline, 1 online, 255 unknown
  uint8_t battery_flag = 255;          // 1 high, 2 low, 4 critical, 8 charging, 128 no system battery
  uint8_t battery_life_percent = 255;  // 0 to 100, 255 unknown
  uint8_t system_status_flag = 0;      // 1 while battery saver is on
  uint32_t battery_life_time = kPowerTimeUnknown;       // seconds left on battery
  uint32_t battery_full_life_time = kPowerTimeUnknown;  // seconds of a full charge (here: until full)
};

std::optional<SystemPowerStatus> GetSystemPowerStatus();

}  // namespace platform
