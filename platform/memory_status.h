// The machine's memory as Windows reports it: the installed modules and the usable total.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// GetPhysicallyInstalledSystemMemory: "installed_memory_kib" of machine.json; nothing (the call
// fails) without it.
std::optional<uint64_t> PhysicallyInstalledMemoryKiB();

// GlobalMemoryStatusEx's total physical memory: "total_memory_bytes" of machine.json, else the
// host's.
uint64_t TotalPhysicalMemoryBytes();

}  // namespace platform
