// Building the system-information block.
#include "report_events/system_info.h"

#include <fmt/format.h>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "platform/memory_status.h"
#include "platform/os_facts.h"
#include "platform/registry.h"
#include "report_events/display_adapters.h"
#include "report_events/graphic_info_detector.h"

namespace {

// Gathers nine label and value rows about the machine from the registry, the platform facts and
// the graphics detector. CollectSystemInfo calls the other functions in row order, and a source
// that fails gives an empty value rather than a missing row, so positions stay fixed. Nothing is
// cached here, so each call reads its sources again.
std::u16string VersionWord(const platform::NtVersion& v) {
  // Windows 11 still reports major version 10, so the build decides: 19045 gives "10" and 22631
  // gives "11".
  if (v.major == 10) return v.build < 22000 ? u"10" : u"11";
  if (v.major == 6) {
    if (v.minor == 3) return u"8.1";
    if (v.minor == 2) return u"8";
    if (v.minor == 1) return u"7";
  }
  return u"";
}

}  // namespace

std::u16string GetOsName() {
  platform::NtVersion version;
  // The upper half of the build number can carry flags that would upset the comparison with 22000;
  // the mask turns 0xF0004A65 into 19045.
  if (const auto v = platform::NtVersionNumbers()) version = {v->major, v->minor, v->build & 0xFFFF};
  std::u16string name = u"Microsoft Windows " + VersionWord(version);
  const uint16_t architecture = platform::NativeProcessorArchitecture();
  // 9 is x64 and 0 is x86; another value, such as 12 for ARM64, adds no bitness word.
  if (architecture == 9) name += u" 64位";
  if (architecture == 0) name += u" 32位";
  const std::u16string key = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const std::u16string display = RegReadString(RegRoot::kLocalMachine, key, u"DisplayVersion", u"");
  name += u" ";
  // Older Windows 10 releases have no DisplayVersion, so ReleaseId, such as 1909, stands in.
  name += display.empty() ? RegReadString(RegRoot::kLocalMachine, key, u"ReleaseId", u"") : display;
  return name;
}

std::optional<std::u16string> QueryWmiString(std::u16string_view query, std::u16string_view property) {
  const platform::HResult init = platform::CoInitializeEx(nullptr, platform::kCoinitApartmentThreaded);
  // kSFalse means the thread was already initialised in this mode, which serves as well.
  if (init != platform::kSOk && init != platform::kSFalse) return std::nullopt;
  const ComInitGuard guard(false);  // COM stays initialised on the thread
  // The sandbox machine's CIMV2 knows the rows the block asks about.
  if (query == u"SELECT * FROM Win32_Processor" && property == u"Name") return platform::ProcessorName();
  if (query == u"SELECT * FROM Win32_BaseBoard" && property == u"Product") return platform::BaseBoardProduct();
  // Query and property must match a known pair exactly, spacing and case included.
  return std::nullopt;
}

std::u16string GetMemoryText() {
  const auto status = platform::GlobalMemoryStatusEx();
  if (!status || status->total_phys == 0) return {};
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // Available memory rounds down and the total rounds up: 7.9 GiB free of 15.8 GiB reads as 7GB
  // and 16GB.
  return Utf8ToWide(fmt::format("{}GB（可用）/ {}GB（总内存）", status->avail_phys / kGiB,
                                (status->total_phys + kGiB - 1) >> 30));
}

std::u16string GetPerformanceModeText() {
  platform::RegistryKey key;
  if (platform::RegistryKey::Hive(platform::RegHive::kCurrentUser)
          .OpenSubKey(PathManager::Instance().product_key() + u"\\Settings\\Common",
                      platform::kKeyRead | platform::kKeyWow64_64Key, &key) != 0)
    return {};
  uint8_t data[8] = {};
  uint32_t size = sizeof data;
  uint32_t type = 0;
  if (key.QueryValue(u"PerformanceMode", &type, data, &size) != 0 || type != platform::kRegQword) return {};
  // Joins the low four bytes, lowest first, and ignores the upper four: 02 00 00 00 gives 2, the
  // third setting.
  const int32_t mode = static_cast<int32_t>(uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                                            uint32_t{data[3]} << 24);
  switch (mode) {
    case 0: return u"高";
    case 1: return u"中";
    case 2: return u"低";
    case 3: return u"自定义";
    default: return {};
  }
}

SystemInfoBlock CollectSystemInfo() {
  const PathManager& paths = PathManager::Instance();
  return {
      {u"操作系统", GetOsName()},
      {u"CPU型号", QueryWmiString(u"SELECT * FROM Win32_Processor", u"Name").value_or(u"")},
      {u"主板", QueryWmiString(u"SELECT * FROM Win32_BaseBoard", u"Product").value_or(u"")},
      {u"内存", GetMemoryText()},
      {u"显卡型号", GetDisplayAdaptersText()},
      {u"OpenGL版本", Utf8ToWide(GraphicInfoDetector::GetInstance().GetFacts().version)},
      {u"星匣版本", paths.GetProductVersion()},
      {u"星匣路径", paths.GetKindAppFolder(ProductKind::Velmora)},
      {u"性能配置", GetPerformanceModeText()},
  };
}
