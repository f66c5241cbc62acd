// Back-off and spin lock.
#include "ipc/channel/backoff.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace conn {

// Makes a waiter retry with growing pauses, and builds on that a lock over a plain word in shared
// memory. The lock starts its clock only once the back-off has reached sleeping, so short waits
// never read the time.
void backoff::operator()() {
  if (k_ < 4) {
  } else if (k_ < 16) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else if (k_ < 32) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stops at 32, so the count cannot wrap and a long wait stays in the sleeping stage.
  if (k_ < 32) ++k_;
}

void spin_lock(uint32_t* word) {
  std::atomic_ref<uint32_t> lock(*word);
  backoff wait;
  std::chrono::steady_clock::time_point since{};
  while (lock.exchange(1, std::memory_order_acquire) != 0) {
    if (wait.count() >= 32) {
      const auto now = std::chrono::steady_clock::now();
      if (since == std::chrono::steady_clock::time_point{}) {
        since = now;
      } else if (now - since > std::chrono::milliseconds(kSpinTakeOverMs)) {
        // Its holder died inside the lock: let it go on its behalf and compete again.
        std::fprintf(stderr, "spin lock at %p held for over %u ms, taken over\n", static_cast<void*>(word),
                     kSpinTakeOverMs);
        uint32_t taken = 1;
        // Frees the word only if it is still taken; the waiter then has to win the exchange like
        // the others.
        lock.compare_exchange_strong(taken, 0, std::memory_order_acq_rel);
        since = {};
        continue;
      }
    }
    wait();
  }
}

// Release pairs with the acquire in spin_lock, so the next holder sees the stores made under the
// lock.
void spin_unlock(uint32_t* word) { std::atomic_ref<uint32_t>(*word).store(0, std::memory_order_release); }

}  // namespace conn
