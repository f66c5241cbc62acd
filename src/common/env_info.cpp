// Gathering the client environment record.
#include "src/common/env_info.h"

#include <mutex>
#include <thread>

#include "foundation/drive_detection.h"
#include "foundation/path_manager.h"
#include "foundation/process_finder.h"
#include "foundation/registry_helpers.h"
#include "foundation/system_detection.h"
#include "foundation/text_convert.h"
#include "platform/file_times.h"
#include "platform/memory_status.h"
#include "platform/never_destroyed.h"
#include "report_events/graphic_info_detector.h"
#include "report_events/vexal_sdk.h"
#include "report_events/vt_driver_query.h"
#include "src/report/pharil_client.h"

// Builds the client environment record and turns it into JSON. GetEnvInfo fills one process-wide
// record through InitEnvInfoOnce under std::call_once, copies it, then overwrites the copy's
// changeable fields, so callers never touch the shared record. The settings map supplies the
// fallback for the registry read in GetPreDownloadSwitch.
const std::map<std::string, int32_t> g_store_setting_defaults = {
    {"VelmoraUpgradeOption", 1}, {"NotificationOption", 1},     {"AppStoreCloseOption", 0},
    {"BossKey", 0},              {"AiHotKeyOption", 1},         {"BossKeyHideTaskbarTray", 0},
    {"CreateAppShortcut", 1},    {"AutoSilentUpdate", 1},       {"AppNotification", 1},
    {"DefaultReplaceLocalApk", 1}, {"PreDownloadSwitch", 1},    {"PermanentlyQuitAiAssistant", 0},
};

namespace {

// The VT driver is asked at most once per process; its answer, a failure included, stays.
int32_t VtStateFromDriver() {
  // Static, so each call hands GetVtStateFromDriver the same state object; a local one would lose
  // the remembered answer.
  static platform::NeverDestroyed<VtDriverState> cache;
  return GetVtStateFromDriver(*cache);
}

const char* VendorText(CpuVendor vendor) {
  switch (vendor) {
    case CpuVendor::kIntel: return "Intel";
    case CpuVendor::kAmd: return "AMD";
    case CpuVendor::kOther: return "Other";
    default: return "Unknown";
  }
}

// Changes only the bytes a to z whatever the C locale, so multi-byte UTF-8 sequences pass through
// intact.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

int32_t PhysicalMemoryGiB(uint64_t installed_kib, uint64_t total_bytes) {
  // KiB to GiB, fraction dropped: 16777216 >> 20 = 16.
  if (installed_kib != 0) return static_cast<int32_t>(installed_kib >> 20);
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // Adding kGiB - 1 before dividing rounds up, so a usable total just under the installed size
  // still gives the whole number: 17000000000 bytes is about 15.8 GiB and yields 16. A total of 0
  // stays 0.
  return static_cast<int32_t>((total_bytes + kGiB - 1) / kGiB);
}

// nlohmann::json finds this by argument-dependent lookup, so it must stay in the namespace of
// EnvInfo. Fields never filled are still written, with their defaults.
void to_json(nlohmann::json& j, const EnvInfo& e) {
  j = nlohmann::json{{"client_type", e.client_type},
                     {"oem_type", e.oem_type},
                     {"cpu_core_number", e.cpu_core_number},
                     {"physical_memory", e.physical_memory},
                     {"is_auto_pre_download", e.is_auto_pre_download},
                     {"is_open_market", e.is_open_market},
                     {"vt_state", e.vt_state},
                     {"hyperv_state", e.hyperv_state},
                     {"qlox_version", e.qlox_version},
                     {"velmora_version", e.velmora_version},
                     {"architecture", e.architecture},
                     {"cpu_vendor", e.cpu_vendor},
                     {"cpu_model", e.cpu_model},
                     {"graphics_model", e.graphics_model},
                     {"graphics_vendor", e.graphics_vendor},
                     {"guid", e.guid},
                     {"image_version", e.image_version},
                     {"locale", e.locale},
                     {"login_openid", e.login_openid},
                     {"login_type", e.login_type},
                     {"main_version", e.main_version},
                     {"media_channel", e.media_channel},
                     {"vexal", e.vexal},
                     {"region", e.region},
                     {"system_version", e.system_version},
                     {"max_disk_size", e.max_disk_size},
                     {"velmora_install_time", e.velmora_install_time},
                     {"velmora_open_time", e.velmora_open_time}};
}

// Writes the shared record without a lock of its own and relies on the std::call_once in
// GetEnvInfo. If it throws, the next GetEnvInfo runs it again.
void InitEnvInfoOnce(EnvInfo& cached) {
  cached.architecture = GetCpuArchitecture();
  // hardware_concurrency may return 0 when the count is unknown, and that 0 is kept.
  cached.cpu_core_number = static_cast<int32_t>(std::thread::hardware_concurrency());
  cached.locale = WideToUtf8(GetLocaleName());
  cached.physical_memory =
      PhysicalMemoryGiB(platform::PhysicallyInstalledMemoryKiB().value_or(0), platform::TotalPhysicalMemoryBytes());
  cached.system_version = GetOsVersionText();
  // Holds the free bytes of the drive found, not its capacity, as they stood at the first call.
  cached.max_disk_size = FindLargestFixedDrive().free_bytes;
  std::string brand;
  // GetCpuInfo returns the vendor and fills brand by reference, so it has to run before cpu_model
  // is set.
  cached.cpu_vendor = VendorText(GetCpuInfo(brand));
  cached.cpu_model = brand;
  GraphicInfoDetector& detector = GraphicInfoDetector::GetInstance();
  // The wait must precede GetFacts: the facts are copied once here, and later ones would never
  // reach the record. It can hold up the first GetEnvInfo.
  detector.WaitForOpenglInfo();
  const GraphicFacts graphics = detector.GetFacts();
  cached.graphics_vendor = graphics.vendor_class;
  cached.graphics_model = graphics.renderer;
  cached.guid = PharilClient::PharilDeviceId();
}

int32_t GetPreDownloadSwitch() {
  // at() throws std::out_of_range if this key is ever removed from the defaults.
  const int32_t fallback = g_store_setting_defaults.at("PreDownloadSwitch");
  const uint64_t value = RegReadQword(RegRoot::kCurrentUser, PathManager::Instance().GetStoreSettingsKey(),
                                      u"PreDownloadSwitch", static_cast<uint64_t>(fallback));
  // Keeps the low 32 bits of the QWORD: 0x100000001 becomes 1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

EnvInfo GetEnvInfo() {
  static EnvInfo cached;
  static std::once_flag once;
  // Concurrent first callers block here until the record is complete; nothing writes to it
  // afterwards, so the copy below needs no lock.
  std::call_once(once, [] { InitEnvInfoOnce(cached); });

  const PathManager& paths = PathManager::Instance();
  EnvInfo info = cached;
  info.client_type = GetClientType();
  info.oem_type = 0;
  QueryHypervisorPresent();
  // The query's outcome is read from this global, hence the call just before.
  info.hyperv_state = g_hypervisor_present.load();
  info.qlox_version = WideToUtf8(paths.GetVersion(ProductKind::VelmoraBox));
  info.velmora_version = WideToUtf8(paths.GetVersion(ProductKind::Velmora));
  info.image_version = WideToUtf8(paths.GetVersion(ProductKind::Image));
  info.main_version = WideToUtf8(paths.GetProductVersion());
  info.media_channel = std::to_string(static_cast<uint32_t>(paths.GetChannelId()));
  // On Windows 7 the driver is consulted only when the CPU check returns exactly 1; any other
  // result gives 0.
  if (!IsWindows7())
    info.vt_state = IsVirtualizationEnabled();
  else
    info.vt_state = CpuSupportsVirtualization() == 1 ? VtStateFromDriver() : 0;
  info.login_openid.clear();
  info.login_type.clear();
  info.vexal = GetVexalId();
  info.region = UpperAscii(WideToUtf8(GetCountryCode()));
  info.is_auto_pre_download = GetPreDownloadSwitch();
  info.is_open_market = FindProcessIdByName(u"VelmoraStore.exe") != 0 ? 1 : 0;
  // The creation time as seconds since 1970 (UTC), read straight: no local-time round trip that
  // daylight saving time would shift by an hour.
  const std::u16string install_path = paths.GetInstallPath();
  // An empty install path or an unreadable creation time gives 0.
  info.velmora_install_time = install_path.empty() ? 0 : platform::FileCreationUnixTime(install_path).value_or(0);
  info.velmora_open_time = GetAppStoreLaunchTime();
  return info;
}
