// The one back-off rule of the channel library's busy loops, and the spin lock built on it.
// Spin-lock words live in shared segments, so a holder may die; a waiter takes over after a bound.
#pragma once

#include <cstdint>

namespace conn {

// Retry k: at once below 4, a processor pause up to 15, a yield up to 31, then 1 ms sleeps.
class backoff {
 public:
  void operator()();
  uint32_t count() const { return k_; }

 private:
  uint32_t k_ = 0;
};

// How long a spin lock may stay taken before a waiter assumes its holder died (the lock only ever
// covers a few stores, so a live holder never comes near this).
inline constexpr uint32_t kSpinTakeOverMs = 2000;

// Takes the lock word (0 free, 1 taken).
void spin_lock(uint32_t* word);
void spin_unlock(uint32_t* word);

}  // namespace conn
