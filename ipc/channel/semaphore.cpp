// Named semaphore with the library's failure lines.
#include "ipc/channel/semaphore.h"

#include <cstdio>

#include "platform/named_semaphore.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace conn {

// Wraps one kernel semaphore shared by name, which open must create or join before post can add to
// its count.
semaphore::semaphore() = default;
semaphore::~semaphore() = default;

bool semaphore::open(const char* name) {
  close();
  native_ = platform::NamedSemaphore::Create(platform::Utf8ToUtf16(name ? name : ""), 0, 2147483647);
  if (!native_) {
    std::fprintf(stderr, "fail CreateSemaphore[%lu]: %s\n", static_cast<unsigned long>(platform::GetLastError()),
                 name ? name : "");
    return false;
  }
  return true;
}

void semaphore::close() { native_.reset(); }

bool semaphore::post(uint32_t count) {
  // Checked before the cast below: 2147483648 would turn negative as int32_t.
  if (!native_ || count == 0 || count > 2147483647u) return false;
  // Windows refuses a release that would pass the maximum and leaves the count unchanged: at
  // 2147483647, a post of 1 fails.
  if (native_->Release(static_cast<int32_t>(count))) return true;
  std::fprintf(stderr, "fail ReleaseSemaphore[%lu]\n", static_cast<unsigned long>(platform::GetLastError()));
  return false;
}

}  // namespace conn
