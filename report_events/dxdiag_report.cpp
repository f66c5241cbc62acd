// Running the diagnostic tool and reading the display section of its report.
#include "report_events/dxdiag_report.h"

#include <fstream>
#include <iterator>

#include "foundation/module_info.h"
#include "foundation/path_manager.h"
#include "foundation/text_convert.h"
#include "foundation/verified_module.h"
#include "platform/ascii_case.h"
#include "platform/win_path.h"

namespace {

// The report's bytes are characters 0 to 255; as UTF-8 they become the field's text.
std::string ValueOf(std::string_view line) {
  // Only the first colon separates label from value, so the colons of a time stay in the value.
  const size_t colon = line.find(':');
  std::u16string wide;
  // Without a colon the start is line.size(), which substr accepts, and the value is empty. The
  // unsigned char keeps bytes above 127 from turning negative: byte 0xE9 becomes U+00E9.
  for (unsigned char c : line.substr(colon == std::string_view::npos ? line.size() : colon + 1))
    wide.push_back(static_cast<char16_t>(c));
  return WideToUtf8(wide);
}

}  // namespace

// The match is case-sensitive. Near the end substr returns fewer than four characters, which
// cannot equal the suffix, so the rest is copied one by one.
std::u16string MakeDxdiagLogName(std::u16string_view file_name) {
  std::u16string out;
  for (size_t i = 0; i < file_name.size();) {
    if (file_name.substr(i, 4) == u".exe") {
      out += u'_';
      i += 4;
    } else {
      out += file_name[i++];
    }
  }
  return out;
}

// Lines before the section heading are skipped. A card opens at its name line and is stored only
// at its date line, so a card without a date line is not returned.
std::vector<DisplayDevice> ParseDxdiagReport(std::string_view report) {
  std::vector<DisplayDevice> devices;
  DisplayDevice device;
  bool in_section = false;
  bool in_card = false;
  while (!report.empty()) {
    const size_t end = report.find('\n');
    std::string_view line = report.substr(0, end);
    report = end == std::string_view::npos ? std::string_view() : report.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!in_section) {
      in_section = platform::ContainsIgnoringAsciiCase(line, "Display Devices");
      continue;
    }
    if (platform::ContainsIgnoringAsciiCase(line, "Card name:")) {
      device.card_name = ValueOf(line);
      in_card = true;
    } else if (platform::ContainsIgnoringAsciiCase(line, "Manufacturer:")) {
      if (in_card) device.manufacturer = ValueOf(line);
    } else if (platform::ContainsIgnoringAsciiCase(line, "Driver Version:")) {
      if (in_card) device.driver_version = ValueOf(line);
    } else if (platform::ContainsIgnoringAsciiCase(line, "Driver Date/Size:")) {
      if (in_card) {
        const std::string value = ValueOf(line);
        // The size follows the comma: "1/2/2023 08:00:00, 500 bytes" keeps the part before it.
        // Without a comma find gives npos and the whole value stays.
        device.driver_date = value.substr(0, value.find(','));
        devices.push_back(device);
        in_card = false;
      }
    } else if (platform::ContainsIgnoringAsciiCase(line, "Sound Devices")) {
      break;
    }
  }
  return devices;
}

std::vector<DisplayDevice> QueryDisplayDevicesByDxdiag() {
  // The program's own name in the file name keeps differently named programs from overwriting each
  // other's report: VelmoraStore.exe uses VelmoraStore_dxdiag.log.
  const std::u16string report =
      PathManager::Instance().GetProductTempDir(TempDir::kRoot) + u"\\" + MakeDxdiagLogName(GetOwnExeName()) + u"dxdiag.log";
  if (RunVerifiedProgram(u"dxdiag", u"/t " + report, u"") != 0) return {};
  const auto host = platform::ToHostPath(report);
  if (!host) return {};
  std::ifstream in(*host, std::ios::binary);
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return ParseDxdiagReport(bytes);
}
