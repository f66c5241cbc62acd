// Display devices from the machine profile.
#include "platform/display_devices.h"

#include "platform/machine_profile.h"
#include "platform/unicode.h"

namespace platform {

std::optional<DisplayDevice> EnumDisplayDevices(uint32_t index) {
  const nlohmann::json profile = MachineProfile();
  const auto it = profile.find("display_devices");
  if (it == profile.end() || !it->is_array() || index >= it->size() || !(*it)[index].is_string()) return std::nullopt;
  return DisplayDevice{Utf8ToUtf16((*it)[index].get<std::string>())};
}

}  // namespace platform
