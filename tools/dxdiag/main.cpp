// dxdiag.exe: the DirectX diagnostic tool's stand-in. "dxdiag /t FILE" writes a text report whose
// "Display Devices" section lists the display-class devices (names from pci.ids, drivers from
// their driver keys) or, when there are none, the adapter the OpenGL probe lands on.
//   dxdiag /t C:\Users\me\AppData\Local\Temp\report.txt
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "platform/display_class_devices.h"
#include "platform/opengl_probe_window.h"
#include "platform/win_path.h"

namespace {

// Writes a DirectX-style text report about the graphics cards of the emulated machine. Cards come
// first from the display-class devices, with driver version and date looked up in the registry;
// when that yields none, a probe window asks OpenGL for a single card. Both sources fill the same
// record, in which an empty field means unknown, and Report turns the records into text. The exit
// code tells whether the report was written.
struct Card {
  std::string name;
  std::string manufacturer;
  std::string driver_version;
  std::string driver_date;
};

// An absent property becomes an empty string. Text is cut at its first NUL, so a stored terminator
// doesn't end up in the report; without one, find gives npos and the whole string is kept.
std::string Text(const std::optional<std::u16string>& property) {
  if (!property) return {};
  return WideToUtf8(property->substr(0, property->find(u'\0')));
}

std::vector<Card> DisplayClassCards() {
  std::vector<Card> cards;
  const auto devices = platform::DisplayClassDevices();
  // A failed device listing looks the same as no devices, so main goes on to the OpenGL probe.
  if (!devices) return cards;
  for (const auto& device : *devices) {
    Card card{Text(device.device_desc), Text(device.manufacturer), "", ""};
    // The driver property is a path below the Class key. A device without one is still listed,
    // with its version and date left empty.
    if (device.driver) {
      const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + *device.driver;
      card.driver_version = WideToUtf8(RegReadString(RegRoot::kLocalMachine, key, u"DriverVersion", u""));
      card.driver_date = WideToUtf8(RegReadString(RegRoot::kLocalMachine, key, u"DriverDate", u""));
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

std::optional<Card> OpenglCard() {
  const auto window = platform::OpenglProbeWindow::Create(u"DxDiagProbe");
  // The order counts: a context needs a pixel format on the window, and the strings below need a
  // context. The first failing step ends the probe.
  if (!window || !window->SetPixelFormat() || !window->CreatePlainContext()) return std::nullopt;
  Card card;
  card.name = window->GetString(platform::kGlRenderer).value_or("");
  card.manufacturer = window->GetString(platform::kGlVendor).value_or("");
  card.driver_version = window->GetString(platform::kGlVersion).value_or("");
  window->DeletePlainContext();
  // A card without a renderer name would print a blank entry, so none is returned.
  if (card.name.empty()) return std::nullopt;
  return card;
}

// Labels are right-aligned to 20 columns, which lines up the colons: "Card name" gets 11 blanks
// before it.
std::string Field(const char* label, const std::string& value) { return fmt::format("{:>20}: {}\r\n", label, value); }

std::string Report(const std::vector<Card>& cards) {
  std::string out = "------------------\r\nSystem Information\r\n------------------\r\n";
  out += Field("Operating System", "Windows");
  out += "\r\n---------------\r\nDisplay Devices\r\n---------------\r\n";
  for (const Card& card : cards) {
    out += Field("Card name", card.name);
    out += Field("Manufacturer", card.manufacturer);
    out += Field("Driver Version", card.driver_version.empty() ? "n/a" : card.driver_version);
    // The size is fixed text, so an unknown date prints as "n/a, 0 bytes".
    out += Field("Driver Date/Size", (card.driver_date.empty() ? std::string("n/a") : card.driver_date) + ", 0 bytes");
    out += "\r\n";
  }
  out += "-------------\r\nSound Devices\r\n-------------\r\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Like the real tool, the report's name is the rest of the command line, blanks and all.
  if (argc < 3 || std::string(argv[1]) != "/t") {
    std::cerr << "usage: dxdiag /t FILE\n";
    return 1;
  }
  std::string name = argv[2];
  // A path split at its blanks is joined again: "C:\My" and "Docs\r.txt" give "C:\My Docs\r.txt".
  // A run of blanks that the shell split comes back as one.
  for (int i = 3; i < argc; ++i) name += std::string(" ") + argv[i];
  const auto host = platform::ToHostPath(Utf8ToWide(name));
  if (!host) return 1;
  std::vector<Card> cards = DisplayClassCards();
  if (cards.empty())
    if (auto card = OpenglCard()) cards.push_back(std::move(*card));
  std::error_code ec;
  // The error is ignored here, because a missing folder makes the stream below fail, and that sets
  // the exit code.
  std::filesystem::create_directories(host->parent_path(), ec);
  // Binary, so that the \r\n already in the text is written as it stands; an older report is
  // replaced.
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  out << Report(cards);
  // Flushed before the test, so a failed open or a full disk ends in exit code 1.
  return out.flush() ? 0 : 1;
}
