// The graphics detector: registry cache, the OpenGL probe and the dxdiag match.
#include "report_events/graphic_info_detector.h"

#include <chrono>
#include <system_error>

#include "foundation/logger.h"
#include "foundation/module_info.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/registry_timestamp.h"
#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "platform/never_destroyed.h"
#include "platform/opengl_probe_window.h"
#include "report_events/security_software.h"

namespace {

// Collects the graphics facts in three steps: the constructor loads them from the registry,
// FetchOpenglInfo probes OpenGL again when the stamp is too old, and in the store client a
// background dxdiag run adds driver data and a second card. The OpenGL facts and the driver facts
// have separate cache keys. The shared facts_ is guarded by mutex_, which is not recursive, so
// helpers that lock it must be called with it released. When the dxdiag list arrives before a
// vendor is known, it waits in pending_devices_ and ProbeOpengl applies it.
constexpr uint64_t kRefreshPeriodMs = 604'800'000;  // 7 days
constexpr int kDelayedProbeSeconds = 60;

// OpenGL facts are kept per program file, while the dxdiag facts sit under one fixed name and are
// shared by the programs that use the same environment key.
std::u16string CacheKey(bool dxdiag) {
  return PathManager::Instance().GetEnvKey() + u"\\GraphicInfo\\" + (dxdiag ? u"dxdiag.exe" : GetOwnExeName());
}

bool WriteGraphicInfoString(std::u16string_view name, const std::string& value, bool dxdiag) {
  return RegWriteString(RegRoot::kLocalMachine, CacheKey(dxdiag), name, Utf8ToWide(value));
}
// Widening through int64_t keeps the sign, so a negative value comes back unchanged when the
// reader casts it to int32_t.
bool WriteGraphicInfoQword(std::u16string_view name, int32_t value, bool dxdiag) {
  return RegWriteQword(RegRoot::kLocalMachine, CacheKey(dxdiag), name, static_cast<uint64_t>(int64_t{value}));
}
std::string ReadGraphicInfoString(std::u16string_view name, bool dxdiag) {
  return WideToUtf8(RegReadString(RegRoot::kLocalMachine, CacheKey(dxdiag), name, u""));
}
uint64_t ReadGraphicInfoQword(std::u16string_view name, bool dxdiag) {
  return RegReadQword(RegRoot::kLocalMachine, CacheKey(dxdiag), name, 0);
}

bool IsStoreProcess() { return ContainsNoCaseW(GetOwnExeName(), u"VelmoraStore"); }

// Wall-clock time, because the result is compared with a stamp stored by an earlier run.
uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// One lock for the whole process, so probes of different detectors also run one after another.
std::mutex& ProbeMutex() {
  static platform::NeverDestroyed<std::mutex> mutex;
  return *mutex;
}

}  // namespace

bool ContainsNoCaseA(std::string_view text, std::string_view needle) {
  return platform::ContainsIgnoringAsciiCase(text, needle);
}

// The rules are tried in order and match case exactly. That matters for "ATI": ignoring case it
// would be found in "Corporation", and "Intel Corporation" would become AMD. The space between the
// two texts keeps a word from forming across their border.
std::string ClassifyGraphicsVendor(const std::string& vendor, const std::string& renderer) {
  const std::string text = vendor + " " + renderer;
  static const std::pair<const char*, const char*> kExactRules[] = {
      {"NVIDIA", "NVIDIA"}, {"AMD", "AMD"}, {"ATI", "AMD"}, {"Radeon", "AMD"}, {"Intel", "Intel"}, {"Qualcomm", "Qualcomm"}};
  for (const auto& [needle, vendor_class] : kExactRules)
    if (text.find(needle) != std::string::npos) return vendor_class;
  if (ContainsNoCaseA(text, "Microsoft")) return "Microsoft";
  return "UNKNOWN";
}

bool MatchDisplayDevices(GraphicFacts& facts, const std::vector<DisplayDevice>& devices) {
  if (devices.empty()) return false;
  const char* word = nullptr;
  // The vendor and renderer are both searched for one maker before the next is tried, so the
  // earlier name in this list wins.
  for (const char* candidate : {"NVIDIA", "AMD", "Intel", "Qualcomm", "Microsoft"}) {
    if (ContainsNoCaseA(facts.vendor, candidate) || ContainsNoCaseA(facts.renderer, candidate)) {
      word = candidate;
      break;
    }
  }
  if (!word) return false;
  // Stops at the first card whose name or maker contains the word; with no such card match ends at
  // devices.size() and the driver facts stay as they were.
  size_t match = 0;
  while (match < devices.size() && !ContainsNoCaseA(devices[match].card_name, word) &&
         !ContainsNoCaseA(devices[match].manufacturer, word))
    ++match;
  if (match < devices.size()) {
    facts.driver_version = devices[match].driver_version;
    facts.driver_publish_date = devices[match].driver_date;
  }
  if (devices.size() >= 2) {
    // Takes the first card that is not the match: match 0 gives card 1, match 1 gives card 0. With
    // three or more cards the count is still set to 2.
    const DisplayDevice& other = devices[match == 0 ? 1 : 0];
    facts.second_vendor = other.manufacturer;
    facts.second_renderer = other.card_name;
    facts.second_driver_version = other.driver_version;
    facts.second_driver_publish_date = other.driver_date;
    facts.card_count = 2;
  }
  return true;
}

GraphicInfoDetector& GraphicInfoDetector::GetInstance() {
  // Never destroyed: the report warm-up and reporting threads, detached, may still probe or read
  // the facts while the process exits.
  static platform::NeverDestroyed<GraphicInfoDetector> detector(IsStoreProcess());
  return *detector;
}

// Loading here lets GetFacts return an earlier run's values before any probe has finished.
GraphicInfoDetector::GraphicInfoDetector(bool store_process) : store_process_(store_process) {
  LoadOpenglInfo();
  LoadDriverInfo();
}

GraphicInfoDetector::~GraphicInfoDetector() {
  {
    // The flag is set under the mutex of the waiting task; otherwise the change could fall between
    // its check and its sleep, and the notification would be lost.
    std::lock_guard lock(stop_mutex_);
    stop_ = true;
  }
  stop_cv_.notify_all();
  // Both must end before the members they use are destroyed. A dxdiag run in progress is not
  // interrupted, so this can take as long as the tool does.
  if (second_card_task_.valid()) second_card_task_.wait();
  if (second_card_thread_.joinable()) second_card_thread_.join();
}

void GraphicInfoDetector::LoadOpenglInfo() {
  std::lock_guard lock(mutex_);
  facts_.vendor = ReadGraphicInfoString(u"OpenglVendor", false);
  facts_.renderer = ReadGraphicInfoString(u"OpenglRenderer", false);
  facts_.version = ReadGraphicInfoString(u"OpenglVersion", false);
  facts_.major_version = static_cast<int32_t>(ReadGraphicInfoQword(u"OpenglMajorVersion", false));
  facts_.minor_version = static_cast<int32_t>(ReadGraphicInfoQword(u"OpenglMinorVersion", false));
  // The class is not cached but derived again, so it follows the current rules even for old cached
  // texts.
  facts_.vendor_class = ClassifyGraphicsVendor(facts_.vendor, facts_.renderer);
}

void GraphicInfoDetector::LoadDriverInfo() {
  std::lock_guard lock(mutex_);
  facts_.driver_version = ReadGraphicInfoString(u"OpenglDriverVersion", true);
  facts_.driver_publish_date = ReadGraphicInfoString(u"OpenglDriverPublishDate", true);
  facts_.second_vendor = ReadGraphicInfoString(u"SecondGCVendor", true);
  facts_.second_renderer = ReadGraphicInfoString(u"SecondGCRenderer", true);
  facts_.second_driver_version = ReadGraphicInfoString(u"SecondGCDriverVersion", true);
  facts_.second_driver_publish_date = ReadGraphicInfoString(u"SecondGCDriverPublishDate", true);
  const uint64_t count = ReadGraphicInfoQword(u"GraphicCardCount", true);
  // A missing count reads as 0 and becomes 1; only values above 1 are taken over.
  facts_.card_count = count > 1 ? static_cast<int32_t>(count) : 1;
}

bool GraphicInfoDetector::SaveOpenglInfo() {
  std::lock_guard lock(mutex_);
  bool saved = WriteGraphicInfoString(u"OpenglVendor", facts_.vendor, false);
  // The write stands before "&& saved", so each value is still attempted after an earlier one has
  // failed.
  saved = WriteGraphicInfoString(u"OpenglRenderer", facts_.renderer, false) && saved;
  saved = WriteGraphicInfoString(u"OpenglVersion", facts_.version, false) && saved;
  saved = WriteGraphicInfoQword(u"OpenglMajorVersion", facts_.major_version, false) && saved;
  saved = WriteGraphicInfoQword(u"OpenglMinorVersion", facts_.minor_version, false) && saved;
  return saved;
}

void GraphicInfoDetector::SaveDriverInfo() {
  std::lock_guard lock(mutex_);
  const std::pair<const char16_t*, const std::string*> texts[] = {
      {u"OpenglDriverVersion", &facts_.driver_version},
      {u"OpenglDriverPublishDate", &facts_.driver_publish_date},
      {u"SecondGCVendor", &facts_.second_vendor},
      {u"SecondGCRenderer", &facts_.second_renderer},
      {u"SecondGCDriverVersion", &facts_.second_driver_version},
      {u"SecondGCDriverPublishDate", &facts_.second_driver_publish_date}};
  // Empty texts are skipped, which leaves the value already in the registry in place.
  for (const auto& [name, value] : texts)
    if (!value->empty()) WriteGraphicInfoString(name, *value, true);
  // Written even when all texts are empty and after them, because HasDriverInfo takes this value
  // as the sign that driver facts were stored.
  WriteGraphicInfoQword(u"GraphicCardCount", facts_.card_count, true);
}

bool GraphicInfoDetector::HasDriverInfo() {
  std::lock_guard lock(mutex_);
  return HklmQwordExists(CacheKey(true), u"GraphicCardCount");
}

void GraphicInfoDetector::ProbeOpengl() {
  std::lock_guard probe(ProbeMutex());
  const std::unique_ptr<platform::OpenglProbeWindow> window = platform::OpenglProbeWindow::Create(u"DummyWin_OGL_Dec");
  // A failure at any of these steps leaves the facts as they were loaded.
  if (!window || !window->SetPixelFormat() || !window->CreatePlainContext()) return;
  if (window->HasCreateContextAttribs()) {
    static constexpr std::pair<int, int> kLadder[] = {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2},
                                                      {4, 1}, {4, 0}, {3, 3}, {3, 2}};
    // Goes from the highest version down, so the first context that can be created gives the
    // highest core profile; 3.2 is the lowest version that has profiles. If none succeeds, the
    // earlier numbers stay.
    for (const auto& [major, minor] : kLadder) {
      if (!window->CreateCoreProfileContext(major, minor)) continue;
      std::lock_guard lock(mutex_);
      facts_.major_version = major;
      facts_.minor_version = minor;
      break;
    }
  }
  {
    // A string the driver does not give keeps what was known before.
    std::lock_guard lock(mutex_);
    if (auto vendor = window->GetString(platform::kGlVendor)) facts_.vendor = *vendor;
    if (auto renderer = window->GetString(platform::kGlRenderer)) facts_.renderer = *renderer;
    // Keeps the part before the first space: "4.6.0 NVIDIA 536.23" becomes "4.6.0". Without a
    // space the whole string stays.
    if (auto version = window->GetString(platform::kGlVersion)) facts_.version = version->substr(0, version->find(' '));
    facts_.vendor_class = ClassifyGraphicsVendor(facts_.vendor, facts_.renderer);
  }
  window->DeletePlainContext();
  // The order is device_list_mutex_ first, then mutex_ inside ApplyDisplayDevices; taking them the
  // other way round elsewhere could deadlock.
  std::lock_guard devices(device_list_mutex_);
  if (!pending_devices_.empty()) ApplyDisplayDevices(pending_devices_);
}

void GraphicInfoDetector::FetchOpenglInfo() {
  RegistryTimestamp timestamp(u"FetchOpenglInfo" + GetOwnExeName());
  const uint64_t stored = RegReadQword(RegRoot::kCurrentUser, timestamp.key_path(), timestamp.name(), 0);
  const uint64_t now = NowMs();
  // With no stamp stored is 0, so the probe runs. A stamp exactly 604,800,000 ms old still counts
  // as fresh, and so does one in the future.
  if (stored + kRefreshPeriodMs < now) {
    ProbeOpengl();
    // Facts that could not be stored must not pass for fresh at the next start.
    if (SaveOpenglInfo())
      timestamp.Save();
    else
      VLOG("the OpenGL facts could not be stored; they are probed again next time");
    if (store_process_) {
      std::lock_guard start(start_mutex_);
      if (!second_card_started_) {
        try {
          second_card_thread_ = std::thread(&GraphicInfoDetector::ProbeDisplayDevices, this);
          // Set only after the thread exists, so a failed start can be tried again. The delayed
          // task uses the same flag, so at most one of the two is started.
          second_card_started_ = true;
        } catch (const std::system_error& e) {
          VLOG("cannot start the display-device probe: {}", e.what());
        }
      }
    }
  } else {
    bool renderer_known = false;
    bool second_known = false;
    {
      // The two answers are copied out and the lock released, because HasDriverInfo locks mutex_
      // itself.
      std::lock_guard lock(mutex_);
      renderer_known = !facts_.renderer.empty();
      second_known = !facts_.second_renderer.empty();
    }
    if (renderer_known && !second_known && store_process_ && !HasDriverInfo()) DelayGetSecondGraphicCardInfo();
  }
  {
    std::lock_guard lock(mutex_);
    // Reached on both paths and also after a failed probe, so waiting threads are released in
    // either case. Nothing sets it back to false.
    ready_ = true;
  }
  ready_cv_.notify_all();
}

void GraphicInfoDetector::WaitForOpenglInfo() {
  FetchOpenglInfo();
  std::unique_lock lock(mutex_);
  ready_cv_.wait(lock, [this] { return ready_; });
}

// Returns a copy made under the lock, so the caller can read it while a probe changes the facts.
GraphicFacts GraphicInfoDetector::GetFacts() {
  std::lock_guard lock(mutex_);
  return facts_;
}

void GraphicInfoDetector::DelayGetSecondGraphicCardInfo() {
  std::lock_guard start(start_mutex_);
  if (second_card_started_) return;
  try {
    // The future is kept in a member because the destructor of one from std::async waits for its
    // task; a discarded one would block here for the full delay.
    second_card_task_ = std::async(std::launch::async, &GraphicInfoDetector::ProbeDisplayDevicesDelayed, this);
    second_card_started_ = true;
  } catch (const std::system_error& e) {
    VLOG("cannot start the delayed display-device probe: {}", e.what());
  }
}

// Joins only the thread, not the delayed task. The probe itself never takes start_mutex_, so
// holding it during the join cannot deadlock; other starters wait meanwhile.
void GraphicInfoDetector::WaitForDisplayDeviceProbe() {
  std::lock_guard start(start_mutex_);
  if (second_card_thread_.joinable()) second_card_thread_.join();
}

void GraphicInfoDetector::ProbeDisplayDevices() {
  // Runs without a lock, since the tool takes seconds and readers of the facts must not wait for
  // it.
  std::vector<DisplayDevice> devices = QueryDisplayDevicesByDxdiag();
  if (stop_) return;
  bool vendor_known = false;
  {
    std::lock_guard lock(mutex_);
    vendor_known = !facts_.vendor.empty();
  }
  if (vendor_known) {
    ApplyDisplayDevices(devices);
    return;
  }
  std::lock_guard lock(device_list_mutex_);
  pending_devices_ = std::move(devices);
}

void GraphicInfoDetector::ProbeDisplayDevicesDelayed() {
  {
    std::unique_lock lock(stop_mutex_);
    // wait_for returns the predicate's value: true means the detector is being destroyed and
    // nothing is probed, false means the 60 seconds have passed.
    if (stop_cv_.wait_for(lock, std::chrono::seconds(kDelayedProbeSeconds), [this] { return stop_.load(); })) return;
  }
  ProbeDisplayDevices();
}

void GraphicInfoDetector::ApplyDisplayDevices(const std::vector<DisplayDevice>& devices) {
  // The first list handed over is the only one matched in this detector's life, whether it comes
  // from the probe thread or from the pending list.
  std::call_once(match_flag_, [&] {
    const std::vector<DisplayDevice> copy = devices;
    bool changed = false;
    {
      std::lock_guard lock(mutex_);
      changed = MatchDisplayDevices(facts_, copy);
    }
    // Called after the inner lock is released, because SaveDriverInfo locks mutex_ again.
    if (changed) SaveDriverInfo();
  });
}
