// Processor time of the machine and of one process, in 100 ns units, as GetSystemTimes and
// GetProcessTimes give it: the system's kernel time includes its idle time.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct SystemTimes {
  uint64_t idle = 0;
  uint64_t kernel = 0;  // idle included
  uint64_t user = 0;
};
// Summed over all processors, since the system started (/proc/stat); nothing when unreadable.
std::optional<SystemTimes> GetSystemTimes();

struct ProcessTimes {
  uint64_t kernel = 0;
  uint64_t user = 0;
};
// The process's own time (/proc/<id>/stat); nothing when it is gone or unreadable.
std::optional<ProcessTimes> GetProcessTimes(uint32_t process_id);

// Milliseconds since the system started (GetTickCount64).
uint64_t GetTickCount64();

}  // namespace platform
