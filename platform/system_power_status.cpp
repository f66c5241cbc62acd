// Power status from sysfs: mains and USB supplies for the line, system batteries for the rest.
#include "platform/system_power_status.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/host_tree.h"
#include "platform/machine_profile.h"

namespace platform {
namespace {

std::optional<uint64_t> ReadNumber(const std::filesystem::path& file) {
  const auto word = ReadKernelValue(file);
  if (!word || word->empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : *word) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

uint32_t Seconds(uint64_t s) { return static_cast<uint32_t>(std::min<uint64_t>(s, kPowerTimeUnknown - 1)); }

SystemPowerStatus FromSysfs() {
  SystemPowerStatus status;
  bool any_line = false;
  bool line_online = false;
  bool battery = false;
  bool discharging = false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(SysfsRoot() / "class/power_supply", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path supply = it->path();
    const std::string type = ReadKernelValue(supply / "type").value_or("");
    if (type == "Mains" || type == "USB") {
      any_line = true;
      line_online = line_online || ReadNumber(supply / "online").value_or(0) == 1;
      continue;
    }
    // Batteries of a mouse or a headset have scope "Device"; only the system's count.
    if (type != "Battery" || battery || ReadKernelValue(supply / "scope").value_or("") == "Device" ||
        ReadNumber(supply / "present").value_or(1) == 0)
      continue;
    battery = true;
    const std::string state = ReadKernelValue(supply / "status").value_or("Unknown");
    discharging = state == "Discharging";
    const auto capacity = ReadNumber(supply / "capacity");
    uint8_t flag = 0;
    if (capacity) {
      status.battery_life_percent = static_cast<uint8_t>(std::min<uint64_t>(*capacity, 100));
      flag = *capacity > 66 ? 1 : *capacity < 5 ? 2 | 4 : *capacity < 33 ? 2 : 0;
    }
    if (state == "Charging") flag |= 8;
    status.battery_flag = flag;
    if (discharging) {
      if (auto s = ReadNumber(supply / "time_to_empty_now")) {
        status.battery_life_time = Seconds(*s);
      } else {
        const auto energy = ReadNumber(supply / "energy_now");
        const auto power = ReadNumber(supply / "power_now");
        if (energy && power && *power != 0) status.battery_life_time = Seconds(*energy * 3600 / *power);
      }
    }
    if (auto s = ReadNumber(supply / "time_to_full_now")) status.battery_full_life_time = Seconds(*s);
  }
  if (!battery) status.battery_flag = 128;
  if (any_line)
    status.ac_line_status = line_online ? 1 : 0;
  else if (battery)
    status.ac_line_status = discharging ? 0 : 255;
  else
    status.ac_line_status = 1;  // no supply listed at all: a desktop on mains
  return status;
}

template <typename T>
void Override(const nlohmann::json& j, const char* key, T* field) {
  if (auto it = j.find(key); it != j.end() && it->is_number_unsigned()) *field = it->get<T>();
}

}  // namespace

std::optional<SystemPowerStatus> GetSystemPowerStatus() {
  const nlohmann::json profile = MachineProfile();
  SystemPowerStatus status;
  auto it = profile.find("power");
  if (it != profile.end() && it->is_null()) return std::nullopt;
  status = FromSysfs();
  if (it != profile.end() && it->is_object()) {
    Override(*it, "ac_line_status", &status.ac_line_status);
    Override(*it, "battery_flag", &status.battery_flag);
    Override(*it, "battery_life_percent", &status.battery_life_percent);
    Override(*it, "system_status_flag", &status.system_status_flag);
    Override(*it, "battery_life_time", &status.battery_life_time);
    Override(*it, "battery_full_life_time", &status.battery_full_life_time);
  }
  return status;
}

}  // namespace platform
