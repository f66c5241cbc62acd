// One sample: the process's and the system's processor times, compared with the last ones.
#include "diagnosis/cpu_usage_sampler.h"

#include "platform/process.h"
#include "platform/processor_times.h"

// Returns the last computed percentage whenever no new measurement is due, another call is
// measuring, or the times cannot be read.
int16_t CpuUsageSampler::Sample() {
  // Only the caller that raises the count from 0 may measure. The increment comes first in the
  // condition, so every call makes it and must undo it below.
  if (busy.fetch_add(1) == 0 && platform::GetTickCount64() - last_sample_tick > 250) {
    const auto process = platform::Process::Open(process_id);
    const auto system = platform::GetSystemTimes();
    const auto times = process ? platform::GetProcessTimes(process_id) : std::nullopt;
    if (system && times) {
      // The first successful sample has nothing to compare with, so it only stores the baseline.
      if (last_sample_tick != 0) {
        const uint64_t delta_system = (system->kernel + system->user) - (system_kernel_time + system_user_time);
        if (delta_system != 0) {
          const uint64_t delta_process = (times->kernel + times->user) - (process_kernel_time + process_user_time);
          // Deltas of 50 and 400 give 12.5, which the cast cuts to 12.
          percent = static_cast<int16_t>(static_cast<double>(delta_process) * 100 / static_cast<double>(delta_system));
        }
      }
      system_kernel_time = system->kernel;
      system_user_time = system->user;
      process_kernel_time = times->kernel;
      process_user_time = times->user;
      last_sample_tick = platform::GetTickCount64();
    }
  }
  const int16_t result = percent;
  busy.fetch_sub(1);
  return result;
}
