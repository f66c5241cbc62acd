// Absolute CLOCK_MONOTONIC times for the timed waits of the named objects.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

// Now on the monotonic clock plus `ms` milliseconds.
inline timespec SteadyDeadline(uint32_t ms) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  now.tv_sec += ms / 1000;
  now.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (now.tv_nsec >= 1000000000L) {
    now.tv_sec += 1;
    now.tv_nsec -= 1000000000L;
  }
  return now;
}

}  // namespace platform
