// Memory facts from the machine profile and /proc/meminfo.
#include "platform/memory_status.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/host_tree.h"
#include "platform/machine_profile.h"

namespace platform {
namespace {

// Takes memory sizes from the kernel's meminfo and lets the profile override each number
// separately. With no total from either source there is no status, and TotalPhysicalMemoryBytes
// then answers 0. The installed size comes from the profile alone.
std::optional<uint64_t> ProfileNumber(const nlohmann::json& profile, const char* key) {
  if (auto it = profile.find(key); it != profile.end() && it->is_number_unsigned()) return it->get<uint64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> PhysicallyInstalledMemoryKiB() {
  return ProfileNumber(MachineProfile(), "installed_memory_kib");
}

std::optional<MemoryStatus> GlobalMemoryStatusEx() {
  std::optional<uint64_t> total;
  std::optional<uint64_t> available;
  std::ifstream in(ProcfsRoot() / "meminfo");
  std::string label;
  uint64_t kib = 0;
  std::string unit;
  while (in >> label >> kib) {
    // Drops the rest of the line, so lines with and without a unit both parse. "MemTotal: 16384
    // kB" gives 16777216 bytes.
    std::getline(in, unit);
    if (label == "MemTotal:") total = kib * 1024;
    if (label == "MemAvailable:") available = kib * 1024;
  }
  const nlohmann::json profile = MachineProfile();
  if (auto v = ProfileNumber(profile, "total_memory_bytes")) total = v;
  if (auto v = ProfileNumber(profile, "available_memory_bytes")) available = v;
  if (!total) return std::nullopt;
  // An overridden total can be smaller than the kernel's available figure, so that is capped at
  // the total; a missing one counts as 0.
  return MemoryStatus{*total, std::min(available.value_or(0), *total)};
}

uint64_t TotalPhysicalMemoryBytes() {
  const auto status = GlobalMemoryStatusEx();
  return status ? status->total_phys : 0;
}

}  // namespace platform
