// The clocks of the transport: the monotonic one that spaces the reloads of parked events, and
// the calendar one that stamps failed uploads and drives the back-off. Tests hand in their own.
#pragma once

#include <cstdint>
#include <memory>

class ReportClock {
 public:
  virtual ~ReportClock() = default;
  // Monotonic nanoseconds.
  virtual int64_t SteadyNanoseconds() const;
  // Seconds since 1970-01-01 UTC, as the C library's time taken as an unsigned 32-bit value.
  virtual uint32_t UnixSeconds() const;
};

// The system's clocks.
std::shared_ptr<const ReportClock> SystemReportClock();
