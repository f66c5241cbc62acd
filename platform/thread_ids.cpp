// Process and thread ids from the kernel.
#include "platform/thread_ids.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t CurrentThreadId() {
  thread_local const uint32_t tid = static_cast<uint32_t>(::syscall(SYS_gettid));
  return tid;
}

}  // namespace platform
