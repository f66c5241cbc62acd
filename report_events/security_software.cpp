// Security-product detection over the Security Center, kept in the registry.
#include "report_events/security_software.h"

#include <atomic>
#include <mutex>
#include <set>

#include "foundation/detached_thread.h"
#include "foundation/module_info.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/ascii_case.h"
#include "platform/com.h"
#include "platform/never_destroyed.h"
#include "platform/security_center.h"

namespace {

// Sums a flag for each known security product that the system lists and keeps the sum in the
// registry. Detection runs on a detached thread, started only from a matching executable; callers
// read the stored value and never wait for it. Once read, the value is cached for the rest of the
// process.
constexpr char16_t kValueName[] = u"SecuritySoftwareType";

// Tried in this order for each display name; the first one it holds decides.
const std::vector<std::pair<std::u16string, int32_t>>& SecuritySoftwareTable() {
  // Each flag is a separate decimal digit, so a sum shows which entries matched: 10 and 10000 give
  // 10010.
  static const platform::NeverDestroyed<std::vector<std::pair<std::u16string, int32_t>>> table(
      std::vector<std::pair<std::u16string, int32_t>>{
          {u"守望星", 1}, {u"360", 10}, {u"金山", 100}, {u"瑞星", 1000}, {u"火绒", 10000}});
  return *table;
}

// -1 means that no stored value has been read yet in this process.
std::atomic<int32_t> g_detected_type{-1};

}  // namespace

bool ContainsNoCaseW(std::u16string_view text, std::u16string_view part) {
  return platform::ContainsIgnoringAsciiCase(text, part);
}

void QueryAntiVirusProducts(std::vector<std::u16string>& names) {
  const platform::HResult init = platform::CoInitializeEx(nullptr, platform::kCoinitMultithreaded);
  // S_FALSE means COM was already initialised on this thread; it still counts as a success and
  // needs its own CoUninitialize.
  if (init != platform::kSOk && init != platform::kSFalse) return;
  if (const auto products = platform::AntiVirusProductNames())
    for (const std::u16string& name : *products)
      if (!name.empty()) names.push_back(name);
  platform::CoUninitialize();
}

int32_t SumSecuritySoftwareFlags(const std::vector<std::u16string>& display_names) {
  int32_t sum = 0;
  std::set<int32_t> counted;
  for (const std::u16string& display_name : display_names) {
    for (const auto& [name, flag] : SecuritySoftwareTable()) {
      if (display_name.find(name) == std::u16string::npos) continue;
      // The set counts a flag once, so two display names that match the same entry add 10, not 20.
      if (flag != 0 && counted.insert(flag).second) sum += flag;
      // A display name adds at most one flag, even if it holds several of the table's names.
      break;
    }
  }
  return sum;
}

void DetectSecuritySoftware() {
  std::vector<std::u16string> names;
  // If the query yields no names, the sum 0 is written all the same, and the value then exists for
  // readers.
  QueryAntiVirusProducts(names);
  RegWriteQword(RegRoot::kLocalMachine, PathManager::Instance().product_key(), kValueName,
                static_cast<uint64_t>(static_cast<int64_t>(SumSecuritySoftwareFlags(names))));
}

int32_t GetSecuritySoftwareType() {
  const int32_t detected = g_detected_type.load();
  if (detected != -1) return detected;
  if (ContainsNoCaseW(GetOwnExeName(), u"VelmoraStore")) {
    static std::once_flag started;
    StartDetachedThreadOnce(started, "the security-software detection", DetectSecuritySoftware);
  }
  const std::u16string& key = PathManager::Instance().product_key();
  // This 0 is not cached, so a later call looks again and can find what the detection has written
  // meanwhile.
  if (!HklmQwordExists(key, kValueName)) return 0;
  const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(RegReadQword(RegRoot::kLocalMachine, key, kValueName, 0)));
  g_detected_type.store(value);
  return value;
}
