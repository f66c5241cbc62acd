// Waiter: open, broadcast, quit.
#include "ipc/channel/waiter.h"

#include <string>

namespace conn {

// Both named objects share the caller's name as suffix, and if the mutex fails the condition is
// closed again, so no half-open waiter remains.
bool waiter::open(const char* name) {
  clear_quit();
  const std::string n = name ? name : "";
  cond_.open(("_waiter_cond_" + n).c_str(), global_);
  if (!lock_.open(("_waiter_lock_" + n).c_str())) {
    cond_.close();
    return false;
  }
  return valid();
}

void waiter::close() {
  cond_.close();
  lock_.close();
}

bool waiter::broadcast() {
  if (!lock_.lock()) return false;
  lock_.unlock();
  return cond_.broadcast();
}

void waiter::quit() {
  // Set before the wake-up, so a sleeper it wakes finds the flag when it tests again.
  quit_.store(true);
  broadcast();
}

}  // namespace conn
