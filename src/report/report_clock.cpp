// The system clocks of the transport.
#include "src/report/report_clock.h"

#include <chrono>
#include <ctime>

// Reads the standard clocks: the steady one never runs backwards, while the calendar one can jump
// when the system time is changed.
int64_t ReportClock::SteadyNanoseconds() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t ReportClock::UnixSeconds() const { return static_cast<uint32_t>(std::time(nullptr)); }

std::shared_ptr<const ReportClock> SystemReportClock() {
  static const auto clock = std::make_shared<const ReportClock>();
  return clock;
}
