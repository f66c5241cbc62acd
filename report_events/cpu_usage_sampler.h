// The CPU share of one process between two samples, as a percent of all processors' time; the
// diagnosis log keeps one sampler per process.
#pragma once

#include <atomic>
#include <cstdint>

class CpuUsageSampler {
 public:
  // tick: the millisecond clock the 250 ms rule reads (GetTickCount64 but in tests).
  explicit CpuUsageSampler(uint32_t process_id, uint64_t (*tick)() = nullptr);

  // The last percent (-1 until two samples were taken), refreshed when the last sample is more
  // than 250 ms old and no other caller is sampling.
  int16_t Sample();

 private:
  uint64_t system_kernel_time_ = 0;
  uint64_t system_user_time_ = 0;
  uint64_t process_kernel_time_ = 0;
  uint64_t process_user_time_ = 0;
  std::atomic<int16_t> percent_{-1};
  uint64_t last_sample_tick_ = 0;
  std::atomic<int32_t> busy_{0};
  uint32_t process_id_;
  uint64_t (*tick_)();
};
