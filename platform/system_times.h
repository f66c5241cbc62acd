// Processor-time accounting as Windows gives it: GetSystemTimes and GetProcessTimes in 100-ns
// units from /proc/stat and /proc/<pid>/stat, and GetTickCount64.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The system kernel time includes the idle time, as on Windows.
struct SystemTimes {
  uint64_t idle = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};
std::optional<SystemTimes> GetSystemTimes();

struct ProcessTimes {
  uint64_t kernel = 0;
  uint64_t user = 0;
};
// Nothing when the process cannot be opened (no such process).
std::optional<ProcessTimes> GetProcessTimes(uint32_t process_id);

// Milliseconds since the system started.
uint64_t GetTickCount64();

}  // namespace platform
