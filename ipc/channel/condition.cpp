// Cross-process condition: waiters count themselves in shared memory; a broadcast posts the
// semaphore that many times.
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
  lock_.unlock();

  const platform::WaitResult r = platform::SignalAndWait(*m.native(), *sem_.native(), ms);
  const bool relocked = m.lock();
  const bool woken = r == platform::WaitResult::kSignaled;
  if (!woken && lock_.lock()) {
    count.fetch_sub(1, std::memory_order_relaxed);
    lock_.unlock();
  }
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
