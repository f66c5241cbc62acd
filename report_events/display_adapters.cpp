// Display adapters over the device-class enumeration and their driver keys.
#include "report_events/display_adapters.h"

#include <regex>

#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "platform/display_class_devices.h"

namespace {

// Lists the display adapters with vendor code, device id and driver details, and renders them as
// text. EnumDisplayAdapters cuts each device property to its first string, takes vendor and device
// from the hardware id, and follows the driver property to the registry key read for date and
// version. The text functions use only description and date, one adapter after another.
constexpr size_t kPropertyUnits = 2048;  // a 4096-byte property buffer

std::u16string FirstText(const std::optional<std::u16string>& property) {
  if (!property) return {};
  const std::u16string_view text = std::u16string_view(*property).substr(0, kPropertyUnits);
  // Ends at the first NUL, so of several strings packed in one property only the first survives;
  // without a NUL, find gives npos and substr keeps everything.
  return std::u16string(text.substr(0, text.find(u'\0')));
}

}  // namespace

int32_t GetGpuVendorCode(std::u16string_view hardware_id) {
  // Each needle is 8 units long, so a shorter id cannot match.
  if (hardware_id.size() < 8) return 0;
  static constexpr std::pair<std::u16string_view, int32_t> kVendors[] = {
      {u"VEN_10DE", 3}, {u"VEN_1002", 2}, {u"VEN_8086", 1}, {u"VEN_5143", 4}};
  for (const auto& [needle, code] : kVendors)
    if (hardware_id.find(needle) != std::u16string_view::npos) return code;
  return 0;
}

std::u16string GetPciDeviceId(std::u16string_view hardware_id) {
  // std::regex has no UTF-16 traits; a hardware id is ASCII, anything else cannot match.
  std::string narrow;
  // The replacement 0x7f is no hex digit, so a non-ASCII unit can never complete a match.
  for (char16_t c : hardware_id) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
  try {
    static const std::regex pattern("DEV_([0-9A-Fa-f]{4})", std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_search(narrow, match, pattern)) return {};
    // Group 1 is the four digits alone: PCI\VEN_8086&DEV_3E92 gives 3E92.
    return Utf8ToWide(match[1].str());
  } catch (const std::regex_error&) {
    return {};
  }
}

std::vector<DisplayAdapterInfo> EnumDisplayAdapters() {
  const auto devices = platform::DisplayClassDevices();
  std::vector<DisplayAdapterInfo> adapters;
  if (!devices) return adapters;
  for (const platform::DisplayClassDevice& device : *devices) {
    DisplayAdapterInfo info;
    info.description = FirstText(device.device_desc);
    const std::u16string hardware_id = FirstText(device.hardware_ids);
    info.vendor_code = GetGpuVendorCode(hardware_id);
    info.device_id = GetPciDeviceId(hardware_id);
    const std::u16string driver = FirstText(device.driver);
    // Without a driver property there is no key to read; the adapter is still listed, with date
    // and version empty.
    if (!driver.empty()) {
      const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver;
      info.driver_date = RegReadString(RegRoot::kLocalMachine, key, u"DriverDate", u"");
      info.driver_version = RegReadString(RegRoot::kLocalMachine, key, u"DriverVersion", u"");
    }
    adapters.push_back(std::move(info));
  }
  return adapters;
}

// An adapter without a driver date keeps its brackets, as in "Name()".
std::u16string FormatDisplayAdapter(const DisplayAdapterInfo& adapter) {
  return adapter.description + u"(" + adapter.driver_date + u")";
}

std::u16string JoinDisplayAdapters(const std::vector<DisplayAdapterInfo>& adapters) {
  std::u16string text;
  for (size_t i = 0; i < adapters.size(); ++i) {
    if (i != 0) text += u"\n";
    text += FormatDisplayAdapter(adapters[i]);
  }
  return text;
}

std::u16string GetDisplayAdaptersText() { return JoinDisplayAdapters(EnumDisplayAdapters()); }
