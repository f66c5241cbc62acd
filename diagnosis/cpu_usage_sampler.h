// The processor share of one process between two samples, at most one sample per 250 ms.
#pragma once

#include <atomic>
#include <cstdint>

struct CpuUsageSampler {
  uint64_t system_kernel_time = 0;  // idle included, at the last stored sample
  uint64_t system_user_time = 0;
  uint64_t process_kernel_time = 0;
  uint64_t process_user_time = 0;
  int16_t percent = -1;  // share of all processors' time, 0 to 100; -1 until computed
  uint64_t last_sample_tick = 0;
  std::atomic<int32_t> busy{0};
  uint32_t process_id = 0;

  // The current percent, refreshed when 250 ms have passed since the last sample. The first
  // sample only stores the times. Callers that find another caller sampling get the last value.
  int16_t Sample();
};
