// The display devices as EnumDisplayDevices lists them, by index: "display_devices" of
// machine.json (a list of adapter names); none without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct DisplayDevice {
  std::u16string device_string;  // the adapter's name ("NVIDIA GeForce RTX 3060")
};

// The device at the index; nothing past the last one, as the enumeration fails there.
std::optional<DisplayDevice> EnumDisplayDevices(uint32_t index);

}  // namespace platform
