// Processor times from procfs, converted from clock ticks to 100-ns units.
#include "platform/system_times.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/host_tree.h"

namespace platform {
namespace {

uint64_t TicksTo100ns(uint64_t ticks) {
  static const long per_second = [] {
    const long hz = ::sysconf(_SC_CLK_TCK);
    return hz > 0 ? hz : 100;
  }();
  return ticks * 10'000'000ull / static_cast<uint64_t>(per_second);
}

}  // namespace

std::optional<SystemTimes> GetSystemTimes() {
  std::ifstream in(ProcfsRoot() / "stat");
  std::string label;
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
  if (!(in >> label) || label != "cpu" || !(in >> user >> nice >> system >> idle)) return std::nullopt;
  in >> iowait >> irq >> softirq;  // absent on old kernels
  SystemTimes t;
  t.idle = TicksTo100ns(idle + iowait);
  t.kernel = TicksTo100ns(system + irq + softirq + idle + iowait);
  t.user = TicksTo100ns(user + nice);
  return t;
}

std::optional<ProcessTimes> GetProcessTimes(uint32_t process_id) {
  std::ifstream in(ProcfsRoot() / std::to_string(process_id) / "stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The command name may hold blanks and parentheses: the fields start after its last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string skip;
  for (int field = 3; field < 14; ++field)
    if (!(fields >> skip)) return std::nullopt;
  uint64_t utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;
  return ProcessTimes{TicksTo100ns(stime), TicksTo100ns(utime)};
}

uint64_t GetTickCount64() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

}  // namespace platform
