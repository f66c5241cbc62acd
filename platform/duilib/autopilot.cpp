// The unattended driver of headless runs.
#include "platform/duilib/autopilot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/duilib/window_driver.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/duilib/window_registry.h"
#include "platform/unicode.h"

namespace DuiLib::detail {
namespace {

struct Plan {
  std::filesystem::path artefacts;
  std::vector<std::pair<std::u16string, std::u16string>> clicks;  // class, control
  bool active = false;
};

const Plan& ThePlan() {
  static const Plan plan = [] {
    Plan p;
    if (const char* dir = std::getenv("VELMORA_UI_ARTEFACTS"); dir && *dir) p.artefacts = dir;
    if (const char* list = std::getenv("VELMORA_UI_CLICK"); list && *list) {
      std::string rest = list;
      while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        if (const size_t colon = item.find(':'); colon != std::string::npos)
          p.clicks.emplace_back(platform::Utf8ToUtf16(item.substr(0, colon)), platform::Utf8ToUtf16(item.substr(colon + 1)));
      }
    }
    p.active = !p.artefacts.empty() || !p.clicks.empty();
    return p;
  }();
  return plan;
}

}  // namespace

void RunAutopilot() {
  const Plan& plan = ThePlan();
  if (!plan.active) return;
  static std::mutex mutex;
  static std::set<HWND> seen;
  static std::vector<bool> used(plan.clicks.size());
  auto& registry = WindowRegistry::Get();
  for (const HWND hwnd : registry.OfThisThread()) {
    const auto record = registry.Find(hwnd);
    if (!record || !record->visible || !record->painted) continue;
    {
      std::lock_guard lock(mutex);
      if (!seen.insert(hwnd).second) continue;
    }
    const std::string name = platform::Utf16ToUtf8(record->class_name);
    if (!plan.artefacts.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(plan.artefacts, ec);
      std::ofstream(plan.artefacts / (name + ".json")) << driver::DumpTree(hwnd) << "\n";
      driver::SaveWindowPng(hwnd, plan.artefacts / (name + ".png"));
    }
    for (size_t i = 0; i < plan.clicks.size(); ++i) {
      std::lock_guard lock(mutex);
      if (used[i] || plan.clicks[i].first != record->class_name) continue;
      used[i] = true;
      driver::Click(hwnd, plan.clicks[i].second);
      break;
    }
  }
}

}  // namespace DuiLib::detail
