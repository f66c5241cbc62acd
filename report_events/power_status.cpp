// Power status from the system's power query.
#include "report_events/power_status.h"

#include "platform/system_power_status.h"

namespace {

// Translates the system's power record into PowerStatus and replaces its unknown markers: an
// unknown time becomes -1, an unknown charge counts as full.
double Seconds(uint32_t time) { return time == platform::kPowerTimeUnknown ? -1.0 : static_cast<double>(time); }

}  // namespace

void GetPowerStatus(PowerStatus& status) {
  const auto system = platform::GetSystemPowerStatus();
  // The raw mains status and has_battery are not written on this path, so a fresh record keeps 255
  // and false.
  if (!system) {
    status.on_ac = true;
    status.battery_saver = false;
    status.battery_fraction = 1.0;
    status.remaining_seconds = 0;
    return;
  }
  status.on_ac = system->ac_line_status != 0;
  status.battery_saver = system->system_status_flag != 0;
  status.battery_fraction = system->battery_life_percent == 255 ? 1.0 : system->battery_life_percent / 100.0;
  // On battery the time left counts; otherwise the full-charge lifetime does, unless the charge is
  // full or unknown.
  if (system->ac_line_status == 0)
    status.remaining_seconds = Seconds(system->battery_life_time);
  else if (status.battery_fraction != 1.0)
    status.remaining_seconds = Seconds(system->battery_full_life_time);
  else
    status.remaining_seconds = 0;
  status.ac_line_status = system->ac_line_status;
  status.has_battery = (system->battery_flag & 0x80) == 0;
}
