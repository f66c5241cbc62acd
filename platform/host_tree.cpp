// The kernel views' roots from machine.json.
#include "platform/host_tree.h"

#include <fstream>
#include <string>

#include "platform/machine_profile.h"
#include "platform/machine_root.h"

namespace platform {
namespace {

// Looks each root up anew on every call: a profile key names it, with a fixed host folder as the
// fallback when the value is missing, not text or empty. ReadKernelValue then reads single values
// from files below such a root.
std::filesystem::path RootOf(const char* key, const char* host) {
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find(key); it != profile.end() && it->is_string() && !it->get<std::string>().empty()) {
    const std::filesystem::path path(it->get<std::string>());
    return path.is_absolute() ? path : MachineRoot() / path;
  }
  return host;
}

}  // namespace

std::filesystem::path SysfsRoot() { return RootOf("sysfs_root", "/sys"); }
std::filesystem::path ProcfsRoot() { return RootOf("procfs_root", "/proc"); }
std::filesystem::path UdevDataRoot() { return RootOf("udev_data_root", "/run/udev/data"); }

std::optional<std::string> ReadKernelValue(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  // An empty file has no line to read and gives nullopt, while a blank first line gives an empty
  // string.
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
  return line;
}

}  // namespace platform
