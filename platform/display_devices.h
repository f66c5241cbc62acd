// The display devices as EnumDisplayDevices lists them, by index: the adapters of the display
// class, each under its device description.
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
