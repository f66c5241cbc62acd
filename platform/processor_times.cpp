// Processor times from the kernel's clock-tick counters, converted to 100 ns units.
#include "platform/processor_times.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace platform {
namespace {

// Turns processor tick counters read as text from /proc into 100 ns units: both readers parse
// their fields, then pass them through TicksTo100ns, which asks for the tick rate once and keeps
// it. At 100 ticks a second, 250 ticks become 25,000,000 units. GetTickCount64 stands apart and
// reads the monotonic clock.
uint64_t TicksTo100ns(uint64_t ticks) {
  static const uint64_t per_second = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
  return per_second ? ticks * 10'000'000 / per_second : 0;
}

}  // namespace

std::optional<SystemTimes> GetSystemTimes() {
  std::ifstream in("/proc/stat");
  std::string label;
  // steal is read after the check below, so a line that ends at softirq still gives a result, with
  // steal counted as 0.
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (!(in >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq) || label != "cpu")
    return std::nullopt;
  in >> steal;
  const uint64_t idle_all = idle + iowait;
  return SystemTimes{TicksTo100ns(idle_all), TicksTo100ns(system + irq + softirq + steal + idle_all),
                     TicksTo100ns(user + nice)};
}

std::optional<ProcessTimes> GetProcessTimes(uint32_t process_id) {
  std::ifstream in("/proc/" + std::to_string(process_id) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name in parentheses may hold blanks: the fields start after its last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string skip;
  // Field 3 follows the ')', so eleven words are dropped and utime and stime, fields 14 and 15,
  // come next.
  for (int field = 3; field <= 13; ++field) fields >> skip;
  uint64_t utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;
  return ProcessTimes{TicksTo100ns(stime), TicksTo100ns(utime)};
}

uint64_t GetTickCount64() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace platform
