// Named counting semaphores shared by the processes of one machine root, and the atomic
// "release this mutex, then wait on that semaphore" step that cross-process conditions are built on.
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

  bool already_existed() const { return !file_->created(); }

 private:
  friend WaitResult SignalAndWait(NamedMutex&, NamedSemaphore&, uint32_t);
  explicit NamedSemaphore(std::unique_ptr<NamedObjectFile> file) : file_(std::move(file)) {}
  std::unique_ptr<NamedObjectFile> file_;
};

// SignalObjectAndWait(mutex, semaphore): releases one ownership of `mutex` and waits on `semaphore`.
// A post between the two is kept by the semaphore's count, so no wake-up is lost.
WaitResult SignalAndWait(NamedMutex& mutex, NamedSemaphore& semaphore, uint32_t timeout_ms);

}  // namespace platform
