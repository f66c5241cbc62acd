// Named counting semaphores shared by the processes of one machine root, and the atomic
// "release this mutex, then wait" steps that cross-process conditions are built on.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/named_mutex.h"
#include "platform/named_object.h"

namespace platform {

inline constexpr uint32_t kErrorTooManyPosts = 298;

class NamedSemaphore {
 public:
  // CreateSemaphore(initial, maximum, name): makes or opens; null on failure with GetLastError().
  static std::unique_ptr<NamedSemaphore> Create(std::u16string_view name, int32_t initial, int32_t maximum);

  // ReleaseSemaphore: adds `count`; false (error 298) when that would pass the maximum.
  bool Release(int32_t count);
  // Takes one unit, waiting up to `timeout_ms` (kInfinite: no limit) on a steady clock.
  WaitResult Wait(uint32_t timeout_ms);

  // A count of the releases made so far (modulo 2^32). A thread that read it can wait for the next
  // release without taking a unit, so units that others are owed cannot be taken from them.
  uint32_t ReleaseCount() const;

  bool already_existed() const { return !file_->created(); }

 private:
  friend WaitResult SignalAndWaitForRelease(NamedMutex&, NamedSemaphore&, uint32_t, uint32_t);
  explicit NamedSemaphore(std::unique_ptr<NamedObjectFile> file) : file_(std::move(file)) {}
  std::unique_ptr<NamedObjectFile> file_;
};

// Releases one ownership of `mutex`, then waits until the semaphore's release count differs from
// `seen` (kSignaled) or `timeout_ms` pass. Takes no unit. A release between the two is seen, so no
// wake-up is lost, and every thread waiting so is woken by each release, whoever else waits.
WaitResult SignalAndWaitForRelease(NamedMutex& mutex, NamedSemaphore& semaphore, uint32_t seen, uint32_t timeout_ms);

}  // namespace platform
