// The diagnosis log's rows, in their fixed order, each written and flushed on its own.
#include "diagnosis/diagnosis_log.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/path_manager.h"
#include "foundation/process_finder.h"
#include "foundation/system_detection.h"
#include "foundation/text_convert.h"
#include "platform/display_devices.h"
#include "platform/process_memory.h"
#include "platform/system_times.h"
#include "platform/win_path.h"
#include "report_events/cpu_usage_sampler.h"
#include "report_events/graphic_info_detector.h"
#include "report_events/system_info.h"
#include "src/report/pharil_client.h"

namespace {

// Writes the snapshot row by row: the machine first, then versions and identity, then the
// processor and memory use of the product's processes, and the system's use last. A processor
// share is the difference between two samples, so the samplers are kept here by process id between
// calls, and one mutex makes callers take turns. The system figure works the same way but keeps
// its earlier times in two globals. Memory needs no history and is summed anew from the process's
// regions each time.
struct SamplerRegistry {
  std::mutex mutex;
  std::map<uint32_t, std::unique_ptr<CpuUsageSampler>> samplers;
};

SamplerRegistry& Samplers() {
  // Built on the first call, which the language makes safe between threads, and kept until the
  // program exits. Entries are not removed, so a later call for the same id continues from the
  // earlier sample.
  static SamplerRegistry registry;
  return registry;
}

// The system's previous processor times; only the diagnosis worker writes them.
uint64_t g_previous_total = 0;
uint64_t g_previous_idle = 0;

// The busy share is one minus the idle share of the time passed since the previous call. Kernel
// time includes idle time, so kernel plus user is the whole: 1000 units passed with 750 idle gives
// 25. On the first call the previous values are 0, so the result covers all the time the counters
// hold. It is -1 when the times cannot be read.
int32_t SystemCpuUsage() {
  const auto times = platform::GetSystemTimes();
  if (!times) return -1;
  const uint64_t total = times->kernel + times->user;
  const uint64_t delta_total = total - g_previous_total;
  const uint64_t delta_idle = times->idle - g_previous_idle;
  const float fraction = delta_total == 0 ? 0.0f : static_cast<float>(delta_idle) / static_cast<float>(delta_total);
  g_previous_total = total;
  g_previous_idle = times->idle;
  return static_cast<int32_t>((1.0f - fraction) * 100.0f);
}

// The names of the display adapters, once each, in byte order.
std::set<std::string> AdapterNames() {
  std::set<std::string> names;
  for (uint32_t i = 0;; ++i) {
    const auto device = platform::EnumDisplayDevices(i);
    if (!device) break;
    names.insert(WideToAnsi(device->device_string));
  }
  return names;
}

std::string UsageRow(std::u16string_view name, int32_t percent, uint64_t memory_kib) {
  // The percent is whole: written as a number it reads 12, 100 or -1.
  return WideToAnsi(name) + " cpu:" + std::to_string(percent) + " private memory:" + std::to_string(memory_kib);
}

// The product's instances of the chat mini-program runtime: those whose module path names it.
bool IsProductInstance(const platform::Process& process) {
  const auto image = platform::ProcessImagePath(process.id());
  if (!image) return false;
  std::string path = WideToUtf8(platform::ToWindowsPath(*image));
  // Only the first 259 bytes are searched, so a product name further along does not count. The cut
  // may split a UTF-8 character, which does not disturb the search for plain ASCII.
  if (path.size() >= 260) path.resize(259);
  return path.find("Velmora") != std::string::npos;
}

}  // namespace

int32_t GetProcessCpuUsage(uint32_t process_id) {
  if (process_id == 0) return -1;
  SamplerRegistry& registry = Samplers();
  // Held through the waits below, so a second caller may wait up to about 750 ms, even for another
  // process.
  std::lock_guard lock(registry.mutex);
  // For a new id the map inserts an empty pointer, which the next line fills.
  std::unique_ptr<CpuUsageSampler>& sampler = registry.samplers[process_id];
  if (!sampler) sampler = std::make_unique<CpuUsageSampler>(process_id);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int16_t percent = sampler->Sample();
    if (percent != -1) return percent;
    // A new sampler only stores its times at first and gives -1. The wait matches the sampler's
    // 250 ms minimum, so the next attempt can compute a value.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
  }
  return -1;
}

uint64_t GetProcessPrivateMemoryKB(const platform::Process& process) {
  uint64_t sum = 0;
  for (const platform::MemoryRegion& r : platform::QueryMemoryRegions(process.id())) {
    if (r.state != platform::kMemCommit) continue;
    // Writable pages of a loaded image can hold data of this process alone, so they count as
    // private. Read-only image pages and mapped files are left out.
    const bool writable_image = r.type == platform::kMemImage &&
                                (r.protect == platform::kPageReadWrite || r.protect == platform::kPageWriteCopy);
    if (r.type == platform::kMemPrivate || writable_image) sum += r.size;
  }
  return sum >> 10;
}

void WriteDiagnosisLog(const std::u16string& folder) {
  const auto host = platform::ToHostPath(platform::JoinWindowsPath(folder, u"diagnosis.log"));
  if (!host) return;
  std::ofstream out(*host, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out) return;
  // Lines end with CR LF, as a text-mode stream writes them on Windows.
  auto row = [&out](const std::string& text) { out << text << "\r\n" << std::flush; };
  PathManager& paths = PathManager::Instance();

  std::string brand;
  GetCpuInfo(brand);
  // Going through c_str ends the text at the first NUL, so padding behind the brand name stays out
  // of the row.
  row("CPU: " + std::string(brand.c_str()));
  row("windows version: " + GetOsVersionText());
  row("GPU: ");
  for (const std::string& name : AdapterNames()) row(name);
  row("MainVersion: " + WideToUtf8(paths.GetProductVersion()));
  row("VelmoraVersion: " + WideToUtf8(paths.GetVersion(ProductKind::Velmora)));
  row("ImageVersion: " + WideToUtf8(paths.GetVersion(ProductKind::Image)));
  row("QloxVersion: " + WideToUtf8(paths.GetVersion(ProductKind::VelmoraBox)));
  row("GUID: " + PharilClient::PharilDeviceId());
  row("ChannelId: " + std::to_string(paths.GetChannelId()));
  row("env detect desc: ");
  GraphicInfoDetector::GetInstance().WaitForOpenglInfo();
  for (const auto& [label, value] : CollectSystemInfo()) row(WideToAnsi(label) + ": " + WideToAnsi(value));

  for (const std::u16string_view name : {u"QLoxHeadless.exe", u"Velmora.exe", u"VelmoraStore.exe"}) {
    // The percent belongs to the one process this lookup finds, while the memory below is the sum
    // over every process of that name. The row is written even when none is open, then with a
    // memory of 0.
    const int32_t percent = GetProcessCpuUsage(FindProcessIdByName(name));
    uint64_t memory = 0;
    for (const platform::Process& process : OpenProcessesByName(name)) memory += GetProcessPrivateMemoryKB(process);
    row(UsageRow(name, percent, memory));
  }
  for (const std::u16string_view name : {u"TalklyAppEx.exe", u"TalklyAppHost.exe"}) {
    for (const platform::Process& process : OpenProcessesByName(name)) {
      // Other programs may run the same runtime, so only the product's instances count. Each gets
      // its own row, and without one there is no row.
      if (!IsProductInstance(process)) continue;
      row(UsageRow(name, GetProcessCpuUsage(process.id()), GetProcessPrivateMemoryKB(process)));
    }
  }
  row("system cpu usage:" + std::to_string(SystemCpuUsage()));
}
