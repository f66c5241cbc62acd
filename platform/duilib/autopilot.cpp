// The driver of unattended runs.
#include "platform/duilib/autopilot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// What a person would call another look of the window: its size, which named controls show and
// whether they take clicks, and the colours of its plain texts (a failure turns one red). Texts
// and pictures that change as work goes on (progress, a carousel, hovering) do not count.
std::string Look(const nlohmann::json& tree) {
  std::string look = tree.value("client", nlohmann::json()).dump();
  std::vector<const nlohmann::json*> stack{&tree["root"]};
  while (!stack.empty()) {
    const nlohmann::json& node = *stack.back();
    stack.pop_back();
    if (!node.is_object() || !node.value("shown", false)) continue;
    if (node.contains("name")) {
      look += "|" + node["name"].get<std::string>() + (node.value("enabled", true) ? "+" : "-");
      if (node.value("kind", "") == "Label") look += node.value("textcolor", "");
    }
    if (const auto children = node.find("children"); children != node.end())
      for (const nlohmann::json& child : *children) stack.push_back(&child);
  }
  return look;
}

// Written whole under a temporary name, then renamed, so a reader never sees half a file.
void WriteFileAtomically(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path part = file.string() + ".part";
  std::ofstream(part, std::ios::binary | std::ios::trunc) << text;
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
}

// Every window's last tree and look, and how many looks each class has shown.
struct Seen {
  std::map<HWND, std::string> tree, look;
  std::map<std::string, int> shots;
};

// When the window's tree changed: its picture as "<class>.png", and as "<class>-NN.png" when its
// look changed too, then the tree, so that a reader who sees a tree finds its picture there.
void Record(const std::filesystem::path& folder, HWND hwnd, const std::string& name, Seen& seen) {
  const std::string tree = driver::DumpTree(hwnd);
  if (tree.empty() || seen.tree[hwnd] == tree) return;
  seen.tree[hwnd] = tree;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path latest = folder / (name + ".png");
  const std::filesystem::path part = latest.string() + ".part";
  if (!driver::SaveWindowPng(hwnd, part)) return;
  const std::string look = Look(nlohmann::json::parse(tree));
  if (seen.look[hwnd] != look) {
    seen.look[hwnd] = look;
    const int n = ++seen.shots[name];
    const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
    std::filesystem::copy_file(part, folder / (name + "-" + number + ".png"),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  std::filesystem::rename(part, latest, ec);
  WriteFileAtomically(folder / (name + ".json"), tree + "\n");
}

}  // namespace

void RunAutopilot() {
  const Plan& plan = ThePlan();
  if (!plan.active) return;
  static std::mutex mutex;
  static std::set<HWND> clicked;
  static std::vector<bool> used(plan.clicks.size());
  static Seen seen;
  auto& registry = WindowRegistry::Get();
  for (const HWND hwnd : registry.OfThisThread()) {
    const auto record = registry.Find(hwnd);
    if (!record || !record->visible || !record->painted) continue;
    const std::string name = platform::Utf16ToUtf8(record->class_name);
    std::lock_guard lock(mutex);
    if (!plan.artefacts.empty()) Record(plan.artefacts, hwnd, name, seen);
    if (!clicked.insert(hwnd).second) continue;
    for (size_t i = 0; i < plan.clicks.size(); ++i) {
      if (used[i] || plan.clicks[i].first != record->class_name) continue;
      used[i] = true;
      driver::Click(hwnd, plan.clicks[i].second);
      break;
    }
  }
}

}  // namespace DuiLib::detail
