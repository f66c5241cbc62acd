// The stable and volatile report parameters, and the warm-up of the slow facts behind them.
#include "report_events/report_params.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "foundation/guid_text.h"
#include "foundation/image_disk_type.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/system_detection.h"
#include "foundation/text_convert.h"
#include "platform/cpuid.h"
#include "platform/memory_status.h"
#include "platform/never_destroyed.h"
#include "platform/os_facts.h"
#include "platform/screen_device.h"
#include "report_events/graphic_info_detector.h"
#include "report_events/opengl_demo.h"
#include "report_events/power_status.h"
#include "report_events/security_software.h"
#include "report_events/vexal_sdk.h"
#include "report_events/vt_state.h"
#include "src/report/pharil_client.h"

namespace param {
namespace {

// Fills two tables for the reporting client: stable values computed on the spot, and getters that
// are stored now and run later. PrefetchReportParams does slow work ahead of the getters and
// leaves the virtualisation states in the registry, where StoredState picks them up. The warm-up
// and StopReportWarmUp share one mutex-guarded state: the stop sets a flag that the warm-up checks
// before each step, then waits a limited time for it to finish.
constexpr char16_t kBiosKey[] = u"HARDWARE\\DESCRIPTION\\System\\BIOS";
// -2 sign-extended to 64 bits marks a missing value, which keeps it apart from the stored states 0
// and 1.
constexpr uint64_t kAbsentState = static_cast<uint64_t>(int64_t{-2});
constexpr uint64_t kGiB = uint64_t{1} << 30;

std::u16string ProductKey() { return PathManager::Instance().GetRegistryKey(ProductKind::Other); }
std::u16string VelmoraKey() { return PathManager::Instance().GetRegistryKey(ProductKind::Velmora); }

std::string CpuVendorText(CpuVendor vendor) {
  switch (vendor) {
    case CpuVendor::kIntel:
      return "Intel";
    case CpuVendor::kAmd:
      return "AMD";
    case CpuVendor::kOther:
      return "Other";
    default:
      return "Unknown";
  }
}

// Whole GiB: the installed modules when the firmware tells them, else the usable total rounded up.
uint64_t PhysicalMemoryGiB() {
  // KiB shifted by 20 gives GiB: 16,777,216 KiB is 16. A missing or zero firmware answer falls
  // through to the usable total, which is rounded up because it can lie a little below the
  // installed size: 15.8 GiB gives 16.
  if (const auto kib = platform::PhysicallyInstalledMemoryKiB(); kib && *kib != 0) return *kib >> 20;
  return (platform::TotalPhysicalMemoryBytes() + kGiB - 1) / kGiB;
}

std::string Version(ProductKind kind) { return WideToUtf8(PathManager::Instance().GetVersion(kind)); }

// A REG_QWORD state of the product key: its low 32 bits as a signed number, "" when absent.
std::string StoredState(std::u16string_view name) {
  const uint64_t value = RegReadQword(RegRoot::kLocalMachine, ProductKey(), name, kAbsentState);
  if (value == kAbsentState) return {};
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

std::string GetClientTypeText() {
  const int32_t type = GetClientType();
  // -1 stands for no client type and is sent as an empty text, not as a number.
  return type == -1 ? std::string() : std::to_string(type);
}

std::string GetDpi() {
  const std::u16string stored = RegReadString(RegRoot::kCurrentUser, VelmoraKey(), u"CurrentDpi", u"");
  // The stored text goes out as it is; only without one is the scale computed from the screen,
  // where 144 dpi gives "1.50" and a missing screen "0.00".
  if (!stored.empty()) return WideToUtf8(stored);
  const auto screen = platform::GetScreenDevice();
  return fmt::format("{:.2f}", screen ? screen->dpi / 96.0 : 0.0);
}

std::string GetScreenInch() {
  const auto screen = platform::GetScreenDevice();
  if (!screen) return "-1";
  // The diagonal by Pythagoras, in double from the first factor on so that the squares cannot
  // overflow an integer. 344 by 194 mm gives about 394.9 mm, which is "15.5" inches.
  const double mm = std::sqrt(double(screen->width_mm) * screen->width_mm + double(screen->height_mm) * screen->height_mm);
  return fmt::format("{:.1f}", mm / 25.4);
}

std::string GetResolution() {
  const auto screen = platform::GetScreenDevice().value_or(platform::ScreenDevice{});
  return std::to_string(screen.width) + "x" + std::to_string(screen.height);
}

std::string GetMemoryAvailPhys() {
  const auto status = platform::GlobalMemoryStatusEx();
  if (!status) return "DEFAULT_VALUE";
  // Bytes shifted by 20 are whole MiB, rounded down: 8,589,934,592 bytes give "8192MB".
  return std::to_string(status->avail_phys >> 20) + "MB";
}

// The instruction-set code: 1 AVX, 10 AVX2, 100 AES, 1000 MOVBE, summed.
uint32_t CpuSpecialInstruction() {
  // Computed at the first call and kept, with threads that arrive meanwhile waiting for it. Each
  // feature has its own decimal digit, so a sum can be read back: AVX, AVX2 and AES without MOVBE
  // give 111.
  static const uint32_t code = [] {
    const platform::CpuidRegisters leaf1 = platform::Cpuid(1);
    const platform::CpuidRegisters leaf7 = platform::Cpuid(7, 0);
    uint32_t sum = 0;
    if (leaf1.ecx & (1u << 28)) sum += 1;
    if (leaf7.ebx & (1u << 5)) sum += 10;
    if (leaf1.ecx & (1u << 25)) sum += 100;
    if (leaf1.ecx & (1u << 22)) sum += 1000;
    return sum;
  }();
  return code;
}

// The device-library identifier, kept once it is not empty; an empty one is asked again.
std::string GetVexalIdParam() {
  struct Cache {
    std::mutex mutex;
    std::string id;
  };
  static platform::NeverDestroyed<Cache> cache;  // reporting threads may still ask at exit
  // Held during the query as well, so that threads asking at the same time wait for one answer
  // instead of each starting a query.
  std::lock_guard lock(cache->mutex);
  if (cache->id.empty()) cache->id = GetVexalId();
  return cache->id;
}

// Asks the detector at each call, so a getter also sees facts that were fetched after the table
// was built.
GraphicFacts Graphics() { return GraphicInfoDetector::GetInstance().GetFacts(); }

}  // namespace

void InitStableParams(StableParams& params) {
  params["architecture"] = GetCpuArchitecture();
  params["biz_id"] = "Velmora";
  // One count serves both keys, so the core number here is that of active logical processors, not
  // of physical cores.
  const uint32_t processors = platform::ActiveProcessorCount();
  params["cpu_core_number"] = std::to_string(processors);
  params["logic_cpu_core_number"] = std::to_string(processors);
  params["windows_manufacturer"] =
      WideToUtf8(RegReadString(RegRoot::kLocalMachine, kBiosKey, u"SystemManufacturer", u""));
  params["guid"] = PharilClient::PharilDeviceId();
  // Comes after the assignment above, since it passes on the identifier just put in the table.
  WriteSvid(params["guid"]);
  params["locale"] = WideToUtf8(GetLocaleName());
  params["system_type"] = "windows";
  params["system_version"] = GetOsVersionText();
  params["physical_memory"] = std::to_string(PhysicalMemoryGiB());
  // A new GUID at each call, so filling the table a second time would start a new session
  // identifier.
  params["session_id"] = NewGuidText();
  params["install_source"] = WideToUtf8(RegReadString(RegRoot::kLocalMachine, ProductKey(), u"InstallSource", u""));
  std::string brand;
  // GetCpuInfo also fills the brand text, so this has to run before "cpu_model" is set from it.
  params["cpu_vendor"] = CpuVendorText(GetCpuInfo(brand));
  params["cpu_model"] = brand;
  PowerStatus power;
  GetPowerStatus(power);
  params["laptop"] = std::to_string(power.has_battery ? 1 : 0);
  params["ac_status"] = std::to_string(power.ac_line_status);
  params["power_strategy"] = std::to_string(power.power_strategy);
  // Has a side effect: without a stored result this starts the demo in the background and records
  // -10240. The table keeps that value even when the demo ends later in the same process.
  params["opengl_demo_enable"] = std::to_string(GetOpenglDemoResult());
}

void InitVolatileParams(VolatileParams& params) {
  // Nothing is read here. The lambdas capture nothing and look their facts up when called, so they
  // stay valid for as long as the table is kept.
  params["main_version"] = [] { return WideToUtf8(PathManager::Instance().GetProductVersion()); };
  params["qlox_version"] = [] { return Version(ProductKind::VelmoraBox); };
  params["applet_version"] = [] { return Version(ProductKind::QornRuntime); };
  params["velmora_version"] = [] { return Version(ProductKind::Velmora); };
  params["image_version"] = [] { return Version(ProductKind::Image); };
  params["client_type"] = GetClientTypeText;
  params["hyperv_enable"] = [] { return StoredState(u"HyperVState"); };
  params["vt_enable"] = [] { return StoredState(u"VtState"); };
  // The cast keeps only the low 32 bits of the channel identifier.
  params["media_channel"] = [] { return std::to_string(static_cast<uint32_t>(PathManager::Instance().GetChannelId())); };
  params["exp_id"] = [] { return WideToUtf8(RegReadString(RegRoot::kLocalMachine, ProductKey(), u"ExperimentId", u"0")); };
  params["dpi"] = GetDpi;
  params["screen_inch"] = GetScreenInch;
  params["resolution"] = GetResolution;
  // These keys stay in the table with an empty text, so that they are still part of the parameter
  // set.
  params["imei"] = [] { return std::string(); };
  params["login_openid"] = [] { return std::string(); };
  params["login_type"] = [] { return std::string(); };
  params["region"] = [] { return std::string("CN"); };
  params["memory_avail_phys"] = GetMemoryAvailPhys;
  params["graphics_type"] = [] { return Graphics().renderer; };
  params["graphics_vendor"] = [] { return Graphics().vendor_class; };
  params["opengl_version"] = [] { return Graphics().version; };
  params["graphics_driver_version"] = [] { return Graphics().driver_version; };
  params["graphics_driver_publish_date"] = [] { return Graphics().driver_publish_date; };
  params["graphics_card_count"] = [] { return std::to_string(Graphics().card_count); };
  params["second_graphics_type"] = [] { return Graphics().second_renderer; };
  params["second_graphics_vendor"] = [] { return Graphics().second_vendor; };
  params["second_graphics_driver_version"] = [] { return Graphics().second_driver_version; };
  params["second_graphics_driver_publish_date"] = [] { return Graphics().second_driver_publish_date; };
  params["vdi_disc_type"] = [] { return std::to_string(GetImageDiskType()); };
  params["cpu_special_instruction"] = [] { return std::to_string(CpuSpecialInstruction()); };
  params["security_software_type"] = [] { return std::to_string(GetSecuritySoftwareType()); };
  params["v36"] = GetVexalIdParam;
  params["is_system_tray_mode"] = [] {
    // A missing value comes back as the all-ones fallback and is sent as "-1", which differs from
    // a stored 0.
    return std::to_string(static_cast<int64_t>(RegReadQword(RegRoot::kCurrentUser, VelmoraKey(), u"is_system_tray_mode",
                                                            static_cast<uint64_t>(int64_t{-1}))));
  };
}

void RecordVirtualizationState(int32_t hypervisor, int32_t cpu_support, bool firmware_vt) {
  // An unknown hypervisor (-1) writes nothing, so an earlier stored state stays in place.
  if (hypervisor == 0 || hypervisor == 1)
    RegWriteQword(RegRoot::kLocalMachine, ProductKey(), u"HyperVState", static_cast<uint64_t>(hypervisor));
  int32_t vt = 1;
  // A running hypervisor already proves that virtualisation works, so 1 is kept without looking at
  // the other two arguments. With hypervisor 0, processor support 1 and the firmware switch off,
  // the state is 0; with support -1, the old state stays.
  if (hypervisor != 1) {
    if (cpu_support == -1) return;
    vt = cpu_support == 1 && firmware_vt ? 1 : 0;
  }
  WriteVtState(vt);
}

}  // namespace param

namespace {

// The warm-up's state: a stop wakes it from its first wait and keeps it from starting another
// step, so that it never works inside a library (EGL among them) while the process exits.
struct WarmUp {
  std::mutex mutex;
  std::condition_variable changed;
  // Never goes back to false, so a warm-up that begins after the stop ends at once.
  bool stopping = false;
  // True from the start of the first wait until the last step is over; StopReportWarmUp waits for
  // it to fall.
  bool running = false;
};

WarmUp& TheWarmUp() {
  static platform::NeverDestroyed<WarmUp> warm_up;
  return *warm_up;
}

// Whether the warm-up may take its next step.
bool GoOn() {
  // The lock is released before the step itself runs, so a stop can set its flag while a slow step
  // is under way.
  std::lock_guard lock(TheWarmUp().mutex);
  return !TheWarmUp().stopping;
}

}  // namespace

void PrefetchReportParams() {
  WarmUp& w = TheWarmUp();
  {
    std::unique_lock lock(w.mutex);
    // Leaves before running is set, so a stop that came first has nothing to wait for.
    if (w.stopping) return;
    w.running = true;
    // Gives up the lock while waiting, and the condition keeps a spurious wake-up from cutting the
    // half second short.
    w.changed.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(500),
                         [&] { return w.stopping; });
  }
  if (GoOn()) GetVexalId();
  if (GoOn() && !IsWindows7()) {  // Windows 7 has neither fact to give
    // Has to come before the load below, which takes the hypervisor fact from the global.
    QueryHypervisorPresent();
    const int32_t hypervisor = g_hypervisor_present.load();
    // The processor is asked only when no hypervisor answers for it.
    const int32_t cpu_support = hypervisor == 1 ? 1 : CpuSupportsVirtualization();
    param::RecordVirtualizationState(hypervisor, cpu_support,
                                     platform::IsProcessorFeaturePresent(platform::kPfVirtFirmwareEnabled));
  }
  if (GoOn()) GraphicInfoDetector::GetInstance().FetchOpenglInfo();
  std::lock_guard lock(w.mutex);
  // Reached after skipped steps too, so that a waiting stop is released early and does not use up
  // its whole wait.
  w.running = false;
  w.changed.notify_all();
}

void StopReportWarmUp(std::chrono::milliseconds wait) {
  WarmUp& w = TheWarmUp();
  std::unique_lock lock(w.mutex);
  w.stopping = true;
  w.changed.notify_all();
  // Returns at once when no warm-up is running. After a timeout the step may still be working, as
  // nothing interrupts it.
  w.changed.wait_for(lock, wait, [&] { return !w.running; });
}
