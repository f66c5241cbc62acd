// The present devices of the display class as SetupAPI lists them (SetupDiGetClassDevs with
// DIGCF_PRESENT, then each member's registry properties): the PCI display controllers of
// /sys/bus/pci with their names from pci.ids, or the adapters machine.json lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// {4D36E968-E325-11CE-BFC1-08002BE10318}, the display device class.
inline constexpr char16_t kDisplayClassGuid[] = u"{4d36e968-e325-11ce-bfc1-08002be10318}";

// One member's properties; one the device does not have is empty.
struct DisplayClassDevice {
  std::optional<std::u16string> device_desc;   // SPDRP_DEVICEDESC
  std::optional<std::u16string> hardware_ids;  // SPDRP_HARDWAREID: REG_MULTI_SZ units, each id NUL-ended, a NUL last
  std::optional<std::u16string> manufacturer;  // SPDRP_MFG
  std::optional<std::u16string> driver;        // SPDRP_DRIVER: "<class guid>\0000", only with a driver bound
};

// The members in enumeration order; nothing when the class cannot be enumerated (machine.json
// "display_adapters": null). Each member with a driver has its driver key below
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\, kept there as Windows keeps it:
// "DriverVersion" and "DriverDate" (REG_SZ) are set from the driver and removed when it tells
// none.
std::optional<std::vector<DisplayClassDevice>> DisplayClassDevices();

}  // namespace platform
