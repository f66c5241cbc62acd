// Sampling system and process times.
#include "report_events/cpu_usage_sampler.h"

#include "platform/system_times.h"

// Turns the growth of cumulative system and process times into a percent, keeping the last
// readings as the baseline for the next sample. busy_ works as a try-lock: the caller that finds
// it at 0 may sample, while others return the stored percent without waiting.
CpuUsageSampler::CpuUsageSampler(uint32_t process_id, uint64_t (*tick)())
    : process_id_(process_id), tick_(tick ? tick : platform::GetTickCount64) {}

int16_t CpuUsageSampler::Sample() {
  if (busy_.fetch_add(1) != 0) {
    const int16_t current = percent_.load();
    busy_.fetch_sub(1);
    return current;
  }
  if (tick_() - last_sample_tick_ > 250) {
    const auto system = platform::GetSystemTimes();
    const auto process = platform::GetProcessTimes(process_id_);
    if (system && process) {
      // A zero tick means there is no baseline yet, so the first pass only stores readings and
      // percent_ stays -1.
      if (last_sample_tick_ != 0) {
        const uint64_t system_delta = (system->kernel + system->user) - (system_kernel_time_ + system_user_time_);
        if (system_delta != 0) {
          const uint64_t process_delta =
              (process->kernel + process->user) - (process_kernel_time_ + process_user_time_);
          // A process delta of 50 against a system delta of 200 gives 25; fractions are cut off.
          percent_ = static_cast<int16_t>(static_cast<double>(process_delta) * 100.0 / static_cast<double>(system_delta));
        }
      }
      system_kernel_time_ = system->kernel;
      system_user_time_ = system->user;
      process_kernel_time_ = process->kernel;
      process_user_time_ = process->user;
      last_sample_tick_ = tick_();
    }
  }
  const int16_t current = percent_.load();
  busy_.fetch_sub(1);
  return current;
}
