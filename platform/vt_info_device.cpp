// The VT driver's device: present while its service runs, answering from the profile or host.
#include "platform/vt_info_device.h"

#include <nlohmann/json.hpp>

#include "platform/ascii_case.h"
#include "platform/host_virtualization.h"
#include "platform/machine_profile.h"
#include "platform/service_manager.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

// Plays the part of a driver's device: it opens under one fixed name while the driver's image is
// among the running ones, and answers a single four-byte request. No state is held between calls.
// The "vt_driver" object is fetched anew from the profile on each open and each answer, and a
// missing or non-object entry counts as empty, so lookups in it fall back to defaults.
nlohmann::json DriverProfile() {
  const nlohmann::json profile = MachineProfile();
  auto it = profile.find("vt_driver");
  return it != profile.end() && it->is_object() ? *it : nlohmann::json::object();
}

// Images may be listed with a folder, so only the text after the last slash of either kind is
// compared: "\drivers\CPUINFO_SIGNED.SYS" matches.
bool DriverRuns() {
  const std::u16string_view image_name = kVtDriverImageName;
  for (const std::u16string& image : RunningDriverImages()) {
    const size_t slash = image.find_last_of(u"\\/");
    const std::u16string_view name = slash == std::u16string::npos ? std::u16string_view(image)
                                                                   : std::u16string_view(image).substr(slash + 1);
    if (EqualsIgnoringAsciiCase(name, image_name)) return true;
  }
  return false;
}

}  // namespace

std::optional<DeviceFile> DeviceFile::Open(std::u16string_view name, uint32_t* error) {
  const nlohmann::json driver = DriverProfile();
  const bool opens = driver.value("device_opens", true);
  if (!EqualsIgnoringAsciiCase(name, std::u16string_view(kVtInfoDeviceName)) || !DriverRuns() || !opens) {
    if (error) *error = kErrorFileNotFound;
    return std::nullopt;
  }
  return DeviceFile();
}

bool DeviceFile::IoControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                           uint32_t* returned) const {
  if (returned) *returned = 0;
  if (code != kVtQueryControlCode || output.size() < 4) return false;
  uint32_t request = 0;
  // The word travels low byte first, so the bytes 31 43 54 56 make 0x56544331. The loop stops at
  // the input's end, and shorter input is refused below.
  for (size_t i = 0; i < 4 && i < input.size(); ++i) request |= static_cast<uint32_t>(input[i]) << (8 * i);
  if (input.size() < 4 || request != kVtQueryRequestWord) return false;  // the driver answers nothing
  const nlohmann::json driver = DriverProfile();
  uint32_t answer = HostVirtualizationEnabled() ? kVtAnswerOn : kVtAnswerOff;
  // Only a non-negative integer in the profile replaces the host's state; a string or a negative
  // number is ignored.
  if (auto it = driver.find("answer"); it != driver.end() && it->is_number_unsigned()) answer = it->get<uint32_t>();
  for (size_t i = 0; i < 4; ++i) output[i] = static_cast<uint8_t>(answer >> (8 * i));
  if (returned) *returned = 4;
  return true;
}

}  // namespace platform
