// Named mutexes shared by the processes of one machine root, with Windows' rules: recursive, owned
// by a thread, and handed to the next waiter as "abandoned" when its owner dies holding it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/named_object.h"

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kErrorNotOwner = 288;

// The outcome of a wait, as WaitForSingleObject gives it.
enum class WaitResult { kSignaled, kAbandoned, kTimeout, kFailed };

class NamedMutex {
 public:
  // CreateMutex(name, not owned): makes the mutex or opens the existing one; null on failure with
  // the Win32 error in GetLastError().
  static std::unique_ptr<NamedMutex> Create(std::u16string_view name);
  // OpenMutex: only an existing mutex (error 2 when there is none).
  static std::unique_ptr<NamedMutex> OpenExisting(std::u16string_view name);

  // Waits up to `timeout_ms` (kInfinite: no limit) on a steady clock. kAbandoned grants ownership,
  // as kSignaled does, after the previous owner died holding the mutex.
  WaitResult Wait(uint32_t timeout_ms);
  // ReleaseMutex: false (error 288) when the calling thread does not own it.
  bool Release();

  bool already_existed() const { return !file_->created(); }

 private:
  explicit NamedMutex(std::unique_ptr<NamedObjectFile> file) : file_(std::move(file)) {}
  void* native() const;
  std::unique_ptr<NamedObjectFile> file_;
};

}  // namespace platform
