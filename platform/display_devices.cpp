// Display devices over the display-class list (sysfs, or machine.json's "display_adapters").
#include "platform/display_devices.h"

#include "platform/display_class_devices.h"

namespace platform {

std::optional<DisplayDevice> EnumDisplayDevices(uint32_t index) {
  const auto devices = DisplayClassDevices();
  if (!devices || index >= devices->size()) return std::nullopt;
  return DisplayDevice{(*devices)[index].device_desc.value_or(u"")};
}

}  // namespace platform
