// The display devices of the DirectX diagnostic tool's text report: "dxdiag /t <file>" writes
// it into the product's temporary folder, and the "Display Devices" section gives each card's
// name, maker, driver version and driver date.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DisplayDevice {
  std::string card_name;
  std::string manufacturer;
  std::string driver_version;
  std::string driver_date;
};

// Runs the tool (only a verified one) and parses its report; empty on any failure. Takes
// seconds: never call it on a thread that someone waits for.
std::vector<DisplayDevice> QueryDisplayDevicesByDxdiag();

// The cards of a report's bytes, in report order.
std::vector<DisplayDevice> ParseDxdiagReport(std::string_view report);

// The name with every ".exe" replaced by "_" ("VelmoraStore.exe" -> "VelmoraStore_").
std::u16string MakeDxdiagLogName(std::u16string_view file_name);
