// Named mutex with the library's failure lines.
#include "ipc/channel/mutex.h"

#include <cstdio>

#include "platform/named_mutex.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace conn {

// Wraps one kernel mutex that processes share by name. Until open succeeds there is no native
// object, and lock and unlock just return false. Windows ties ownership to the thread, so the
// thread that got true from lock must be the one to call unlock.
mutex::mutex() = default;
mutex::~mutex() = default;

bool mutex::open(const char* name) {
  close();
  native_ = platform::NamedMutex::Create(platform::Utf8ToUtf16(name ? name : ""));
  if (!native_) {
    std::fprintf(stderr, "fail CreateMutex[%lu]: %s\n", static_cast<unsigned long>(platform::GetLastError()),
                 name ? name : "");
    return false;
  }
  return true;
}

void mutex::close() { native_.reset(); }

bool mutex::lock(const std::function<void()>& on_abandoned) {
  if (!native_) return false;
  for (;;) {
    switch (native_->Wait(platform::kInfinite)) {
      case platform::WaitResult::kSignaled: return true;
      case platform::WaitResult::kAbandoned:
        std::fprintf(stdout, "fail WaitForSingleObject[%lu]: WAIT_ABANDONED, try again.\n",
                     static_cast<unsigned long>(platform::GetLastError()));
        std::fflush(stdout);
        // Must come before the hand-back below, which could let another process in to see the
        // unmended state.
        if (on_abandoned) on_abandoned();
        if (!native_->Release()) {
          std::fprintf(stderr, "fail ReleaseMutex[%lu]\n", static_cast<unsigned long>(platform::GetLastError()));
          return false;
        }
        // The next wait takes the mutex as a normal owner, or finds it abandoned again;
        // on_abandoned can therefore run more than once in one call.
        continue;
      case platform::WaitResult::kTimeout: return false;
      case platform::WaitResult::kFailed:
        std::fprintf(stderr, "fail WaitForSingleObject[%lu]: 0x%08X\n",
                     static_cast<unsigned long>(platform::GetLastError()), 0xFFFFFFFFu);
        return false;
    }
  }
}

bool mutex::unlock() {
  if (!native_) return false;
  if (native_->Release()) return true;
  std::fprintf(stderr, "fail ReleaseMutex[%lu]\n", static_cast<unsigned long>(platform::GetLastError()));
  return false;
}

}  // namespace conn
