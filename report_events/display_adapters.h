// The machine's display adapters as the device manager knows them, with their driver date and
// version, and the one-adapter-per-line text of the system-information block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DisplayAdapterInfo {
  int32_t vendor_code = 0;  // 3 NVIDIA, 2 AMD, 1 Intel, 4 Qualcomm, 0 other
  std::u16string description;
  std::u16string driver_date;
  std::u16string driver_version;
  std::u16string device_id;  // four hex digits of the PCI device, or empty
};

// Every present adapter of the display class, in enumeration order; empty when the class cannot
// be enumerated.
std::vector<DisplayAdapterInfo> EnumDisplayAdapters();

int32_t GetGpuVendorCode(std::u16string_view hardware_id);
std::u16string GetPciDeviceId(std::u16string_view hardware_id);

// "<description>(<driver date>)".
std::u16string FormatDisplayAdapter(const DisplayAdapterInfo& adapter);
// The formatted adapters joined by line feeds.
std::u16string JoinDisplayAdapters(const std::vector<DisplayAdapterInfo>& adapters);
std::u16string GetDisplayAdaptersText();
