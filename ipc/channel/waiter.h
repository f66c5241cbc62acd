// What a sender or receiver sleeps on: a condition with its own mutex and a process-local quit
// flag. Waits run against a steady-clock deadline, so wake-ups that find nothing do not stretch them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "ipc/channel/condition.h"
#include "ipc/channel/mutex.h"

namespace conn {

enum class wait_status { satisfied, quit, timeout, failed };

class waiter {
 public:
  // Clears the quit flag, opens the condition "_waiter_cond_<name>" and the mutex "_waiter_lock_<name>".
  bool open(const char* name);
  void close();
  bool valid() const { return cond_.valid() && lock_.valid(); }

  void set_global(bool global) { global_ = global; }
  void clear_quit() { quit_.store(false); }

  // Lets a thread between its test and its sleep reach the sleep, then wakes every sleeper.
  bool broadcast();
  // Makes every wait on this waiter end now and from now on.
  void quit();

  // Sleeps until `pred()` holds (tested with the waiter mutex held), the quit flag is set, or `ms`
  // have passed (kWaitForever: no limit). `nap()`, asked before each sleep, bounds that one sleep
  // (kWaitForever: none), so the test runs again then even when nobody broadcasts. The test must
  // not take a lock that a broadcaster may hold (see the lock order in connection.h).
  template <typename Pred, typename Nap>
  wait_status wait_until(Pred&& pred, uint32_t ms, Nap&& nap) {
    if (!lock_.lock()) return wait_status::failed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (quit_.load()) return unlock_with(wait_status::quit);
      if (pred()) return unlock_with(wait_status::satisfied);
      uint32_t left = kWaitForever;
      if (ms != kWaitForever) {
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (rest.count() <= 0) return unlock_with(wait_status::timeout);
        left = static_cast<uint32_t>(rest.count());
      }
      const uint32_t most = nap();
      if (most < left) {
        // A nap that ends by itself is no time-out of the whole wait.
        if (!cond_.wait(lock_, most) && !cond_.valid()) return unlock_with(wait_status::timeout);
        continue;
      }
      if (!cond_.wait(lock_, left)) return unlock_with(wait_status::timeout);
    }
  }
  template <typename Pred>
  wait_status wait_until(Pred&& pred, uint32_t ms) {
    return wait_until(static_cast<Pred&&>(pred), ms, [] { return kWaitForever; });
  }

 private:
  wait_status unlock_with(wait_status s) {
    lock_.unlock();
    return s;
  }

  condition cond_;
  mutex lock_;
  std::atomic<bool> quit_{false};
  bool global_ = true;
};

}  // namespace conn
