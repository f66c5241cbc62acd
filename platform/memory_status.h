// The machine's memory as Windows reports it: the installed modules, and the usable total and
// the available part (GlobalMemoryStatusEx).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// GetPhysicallyInstalledSystemMemory: "installed_memory_kib" of machine.json; nothing (the call
// fails) without it.
std::optional<uint64_t> PhysicallyInstalledMemoryKiB();

// GlobalMemoryStatusEx's physical memory: MemTotal and MemAvailable of /proc/meminfo, each
// replaced by machine.json "total_memory_bytes" and "available_memory_bytes" when given; nothing
// (the call fails) when the total is known to neither.
struct MemoryStatus {
  uint64_t total_phys = 0;
  uint64_t avail_phys = 0;
};
std::optional<MemoryStatus> GlobalMemoryStatusEx();

// GlobalMemoryStatusEx's total physical memory, 0 when the call fails.
uint64_t TotalPhysicalMemoryBytes();

}  // namespace platform
