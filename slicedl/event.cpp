// Event: flag under a mutex, waiters woken on every change.
#include "slicedl/event.h"

#include <chrono>

namespace slicedl {

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flag_ = true;
  }
  cv_.notify_all();
}

void Event::clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flag_ = false;
  }
  cv_.notify_all();
}

bool Event::isSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flag_;
}

bool Event::wait(int64_t milliseconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The flag is tested before sleeping and again after each wake-up, so a flag already set returns
  // at once and a spurious wake-up or a clear() doesn't end the wait; a negative timeout counts as
  // 0.
  cv_.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds), [this] { return flag_; });
  return flag_;
}

}  // namespace slicedl
