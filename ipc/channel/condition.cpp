// Cross-process condition: waiters count themselves in shared memory; a broadcast posts the
// semaphore that many times. Lock order: the caller's mutex, then the condition lock.
#include "ipc/channel/condition.h"

#include <atomic>
#include <string>

#include "platform/named_semaphore.h"

namespace conn {

bool condition::open(const char* name, bool global) {
  if (valid()) close();
  const std::string n = name ? name : "";
  sem_.open(("_cond_sem_" + n).c_str());
  lock_.open(("_cond_lock_" + n).c_str());
  counter_.acquire(("_cond_shm_" + n).c_str(), sizeof(int32_t), global);
  return valid();
}

void condition::close() {
  if (!valid()) return;
  sem_.close();
  lock_.close();
  counter_.release();
}

bool condition::wait(mutex& m, uint32_t ms) {
  if (!valid() || !m.valid()) return false;
  std::atomic_ref<int32_t> count(*counter());
  if (!lock_.lock()) return false;
  const int32_t c = count.load(std::memory_order_relaxed);
  count.store(c < 0 ? 1 : c + 1, std::memory_order_relaxed);
  // Read with this thread counted: any later post comes from a broadcast that counted it.
  const uint32_t seen = sem_.native()->ReleaseCount();
  lock_.unlock();

  // Waiting for a post rather than for a unit: a thread that was woken and waits again cannot
  // take the unit of one still on its way out of the last broadcast.
  platform::WaitResult r = platform::SignalAndWaitForRelease(*m.native(), *sem_.native(), seen, ms);
  const bool relocked = m.lock();
  if (r != platform::WaitResult::kSignaled && lock_.lock()) {
    // A broadcast that came as the time ran out has counted this thread out already.
    if (sem_.native()->ReleaseCount() != seen)
      r = platform::WaitResult::kSignaled;
    else
      count.fetch_sub(1, std::memory_order_relaxed);
    lock_.unlock();
  }
  const bool woken = r == platform::WaitResult::kSignaled;
  // The broadcast posted one unit for this thread: take it, or it would wake someone later for nothing.
  if (woken) sem_.native()->Wait(0);
  return woken && relocked;
}

bool condition::broadcast() {
  if (!valid()) return false;
  std::atomic_ref<int32_t> count(*counter());
  if (!lock_.lock()) return false;
  bool posted = false;
  const int32_t c = count.load(std::memory_order_relaxed);
  if (c > 0) {
    posted = sem_.post(static_cast<uint32_t>(c));
    count.store(0, std::memory_order_relaxed);
  }
  return lock_.unlock() && posted;
}

}  // namespace conn
