// The machine's power state as the stable report parameters take it: battery or not, the raw
// mains status and the power strategy.
#pragma once

#include <cstdint>

struct PowerStatus {
  bool on_ac = true;
  bool battery_saver = false;
  double battery_fraction = 1.0;
  double remaining_seconds = 0;  // -1 when the system does not know
  uint32_t ac_line_status = 255;
  uint32_t power_strategy = 0;   // no source sets it
  bool has_battery = false;
};

// Fills the record; a failed query leaves the values of a machine on mains with a full battery.
void GetPowerStatus(PowerStatus& status);
