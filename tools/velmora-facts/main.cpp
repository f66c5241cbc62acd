// velmora-facts: prints the machine facts as the installer's detectors see them, one
// "name: value" line each, so people and tests can compare them with the host's own tools.
//   velmora-facts [graphics|adapters|dxdiag|power|cpu|memory|screen|security|vt|vexal|sysinfo]...
// Without a fact name it prints them all. The facts come from the machine root
// ($VELMORA_MACHINE_ROOT) and its machine.json, then from the host (docs/machine-profile.md).
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/system_detection.h"
#include "foundation/text_convert.h"
#include "platform/memory_status.h"
#include "platform/os_facts.h"
#include "platform/screen_device.h"
#include "platform/security_center.h"
#include "report_events/cpu_usage_sampler.h"
#include "report_events/display_adapters.h"
#include "report_events/dxdiag_report.h"
#include "report_events/graphic_info_detector.h"
#include "report_events/power_status.h"
#include "report_events/security_software.h"
#include "report_events/system_info.h"
#include "report_events/vexal_sdk.h"
#include "report_events/vt_driver_query.h"
#include "src/report/pharil_client.h"

namespace {

// Reads facts about the machine and prints them to standard output, in groups that main picks by
// name from the kFacts table. main first sets up the paths and the device id source, because
// groups such as Vt read the product key from PathManager. It then runs the groups in the order
// asked for, or in table order when none is named. Values reach the output through the two Line
// overloads, the wide one converting to UTF-8 first.
void Line(const std::string& name, const std::string& value) { std::cout << name << ": " << value << "\n"; }
void Line(const std::string& name, const std::u16string& value) { Line(name, WideToUtf8(value)); }

void Graphics() {
  GraphicInfoDetector& detector = GraphicInfoDetector::GetInstance();
  detector.WaitForOpenglInfo();
  detector.WaitForDisplayDeviceProbe();
  // Taken once, after both waits, so all the lines below come from the same set of facts and not
  // from a half-finished probe.
  const GraphicFacts f = detector.GetFacts();
  Line("vendor", f.vendor);
  Line("renderer", f.renderer);
  Line("version", f.version);
  Line("core_profile", std::to_string(f.major_version) + "." + std::to_string(f.minor_version));
  Line("vendor_class", f.vendor_class);
  Line("driver_version", f.driver_version);
  Line("driver_publish_date", f.driver_publish_date);
  Line("second_vendor", f.second_vendor);
  Line("second_renderer", f.second_renderer);
  Line("second_driver_version", f.second_driver_version);
  Line("second_driver_publish_date", f.second_driver_publish_date);
  Line("card_count", std::to_string(f.card_count));
}

void Adapters() {
  const std::vector<DisplayAdapterInfo> adapters = EnumDisplayAdapters();
  // The count comes first, so an empty list still prints a line: "adapter_count: 0". Names carry
  // the index from 0, as in "adapter.0.description".
  Line("adapter_count", std::to_string(adapters.size()));
  for (size_t i = 0; i < adapters.size(); ++i) {
    const std::string at = "adapter." + std::to_string(i) + ".";
    Line(at + "description", adapters[i].description);
    Line(at + "vendor_code", std::to_string(adapters[i].vendor_code));
    Line(at + "device_id", adapters[i].device_id);
    Line(at + "driver_version", adapters[i].driver_version);
    Line(at + "driver_date", adapters[i].driver_date);
  }
}

void Dxdiag() {
  const std::vector<DisplayDevice> devices = QueryDisplayDevicesByDxdiag();
  // Graphics prints a card_count too; when several groups run, the bracketed heading tells the two
  // apart.
  Line("card_count", std::to_string(devices.size()));
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string at = "card." + std::to_string(i) + ".";
    Line(at + "card_name", devices[i].card_name);
    Line(at + "manufacturer", devices[i].manufacturer);
    Line(at + "driver_version", devices[i].driver_version);
    Line(at + "driver_date", devices[i].driver_date);
  }
}

void Power() {
  PowerStatus status;
  GetPowerStatus(status);
  // std::to_string writes a bool as 1 or 0, not as true or false.
  Line("on_ac", std::to_string(status.on_ac));
  Line("ac_line_status", std::to_string(status.ac_line_status));
  Line("has_battery", std::to_string(status.has_battery));
  Line("battery_fraction", std::to_string(status.battery_fraction));
  Line("battery_saver", std::to_string(status.battery_saver));
  Line("remaining_seconds", std::to_string(static_cast<int64_t>(status.remaining_seconds)));
  Line("power_strategy", std::to_string(status.power_strategy));
}

void Cpu() {
  std::string brand;
  const CpuVendor vendor = GetCpuInfo(brand);
  // The vendor is an enum, so its number is printed.
  Line("vendor", std::to_string(static_cast<int32_t>(vendor)));
  Line("brand", brand);
  Line("architecture", GetCpuArchitecture());
  Line("supports_virtualization", std::to_string(CpuSupportsVirtualization()));
  Line("vt_firmware_enabled", std::to_string(platform::IsProcessorFeaturePresent(platform::kPfVirtFirmwareEnabled)));
  Line("slat", std::to_string(platform::IsProcessorFeaturePresent(platform::kPfSecondLevelAddressTranslation)));
  // Two samples of this process, a little more than the sampler's 250 ms apart.
  CpuUsageSampler sampler(static_cast<uint32_t>(::getpid()));
  // The result is dropped: this call only sets the starting point, and the second one reports the
  // usage since then. The process sleeps in between, so a figure near 0 is normal, and this group
  // takes at least 300 ms.
  sampler.Sample();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Line("process_cpu_percent", std::to_string(sampler.Sample()));
}

void Memory() {
  const auto status = platform::GlobalMemoryStatusEx();
  // Without a status the value is left empty: the line still appears, and a failed reading cannot
  // be taken for 0 bytes.
  Line("total_phys", status ? std::to_string(status->total_phys) : "");
  Line("avail_phys", status ? std::to_string(status->avail_phys) : "");
  Line("text", GetMemoryText());
}

void Screen() {
  const auto screen = platform::GetScreenDevice();
  // Without a screen this single line replaces the resolution, dpi and size lines.
  if (!screen) {
    Line("screen", "no screen device context");
    return;
  }
  Line("resolution", std::to_string(screen->width) + "x" + std::to_string(screen->height));
  Line("dpi", std::to_string(screen->dpi));
  Line("size_mm", std::to_string(screen->width_mm) + "x" + std::to_string(screen->height_mm));
}

void Security() {
  std::vector<std::u16string> names;
  QueryAntiVirusProducts(names);
  for (size_t i = 0; i < names.size(); ++i) Line("product." + std::to_string(i), names[i]);
  // Computed from the names just queried, while the next line comes from a separate call; printing
  // both lets them be compared. With no products found there are no product lines, but these two
  // still appear.
  Line("detected_type", std::to_string(SumSecuritySoftwareFlags(names)));
  Line("stored_type", std::to_string(GetSecuritySoftwareType()));
}

void Vt() {
  // A new state for each call, so nothing is carried over from an earlier query.
  VtDriverState cache;
  Line("driver_state", std::to_string(GetVtStateFromDriver(cache)));
  const uint64_t stored = RegReadQword(RegRoot::kLocalMachine, PathManager::Instance().product_key(), u"VtState",
                                       static_cast<uint64_t>(-2));
  // Keeps the low 32 bits and reads them as signed: the default of -2, held as 0xFFFFFFFFFFFFFFFE,
  // prints as -2 again, and not as a huge unsigned number.
  Line("stored_vt_state", std::to_string(static_cast<int32_t>(static_cast<uint32_t>(stored))));
  Line("enabled", std::to_string(IsVirtualizationEnabled()));
}

void Vexal() { Line("id", GetVexalId()); }

void SystemInformation() {
  // Waits before collecting, as Graphics does, but only for the OpenGL part and not for the
  // display device probe.
  GraphicInfoDetector::GetInstance().WaitForOpenglInfo();
  for (const auto& [label, value] : CollectSystemInfo()) Line(WideToUtf8(label), value);
}

struct Fact {
  const char* name;
  void (*print)();
};
// This table drives the default run, the lookup and the list in the error message, so a new fact
// needs only its function and an entry here. The order is that of a run without arguments.
constexpr Fact kFacts[] = {{"graphics", Graphics}, {"adapters", Adapters}, {"dxdiag", Dxdiag},
                           {"power", Power},       {"cpu", Cpu},           {"memory", Memory},
                           {"screen", Screen},     {"security", Security}, {"vt", Vt},
                           {"vexal", Vexal},       {"sysinfo", SystemInformation}};

}  // namespace

int main(int argc, char** argv) {
  // Must come before any group runs, as must the device id source below.
  PathManager::Instance().Init(u"Velmora");
  SetVexalDeviceIdSource(&PharilClient::PharilDeviceId);
  std::vector<std::string> wanted(argv + 1, argv + argc);
  if (wanted.empty())
    for (const Fact& fact : kFacts) wanted.emplace_back(fact.name);
  // Names are checked only when their turn comes: "cpu nosuch" prints the cpu facts, then reports
  // the unknown name and returns 2. A name given twice is printed twice.
  for (const std::string& name : wanted) {
    const Fact* found = nullptr;
    for (const Fact& fact : kFacts)
      if (name == fact.name) found = &fact;
    if (!found) {
      std::cerr << "velmora-facts: unknown fact \"" << name << "\"; known:";
      for (const Fact& fact : kFacts) std::cerr << " " << fact.name;
      std::cerr << "\n";
      return 2;
    }
    // A single fact is printed without a heading, so its output holds nothing but "name: value"
    // lines.
    if (wanted.size() > 1) std::cout << "[" << name << "]\n";
    found->print();
  }
  return 0;
}
