// A condition variable shared by the threads of every process that opens it by name: a semaphore,
// a lock mutex and a shared count of the threads now waiting.
#pragma once

#include <cstdint>

#include "ipc/channel/mutex.h"
#include "ipc/channel/semaphore.h"
#include "ipc/channel/shm.h"

namespace conn {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class condition {
 public:
  // Closes what it holds, then opens "_cond_sem_<name>", "_cond_lock_<name>" and the 4-byte
  // segment "_cond_shm_<name>" (in the namespace `global` chooses). Valid only when all three are.
  bool open(const char* name, bool global);
  bool valid() const { return sem_.valid() && lock_.valid() && counter_.valid(); }
  // Closes the three parts, only when all three exist.
  void close();

  // Called with `m` held: releases it, waits up to `ms` (kWaitForever: no limit) for a broadcast,
  // takes `m` again. True only when a broadcast ended the wait and `m` is held again.
  bool wait(mutex& m, uint32_t ms);
  // Wakes every thread waiting now; false when nobody was waiting.
  bool broadcast();

 private:
  int32_t* counter() const { return static_cast<int32_t*>(counter_.get()); }

  semaphore sem_;
  mutex lock_;
  shm::handle counter_;
};

}  // namespace conn
