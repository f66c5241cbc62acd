// Named semaphores: a process-shared POSIX semaphore and its maximum in the object's file.
#include "platform/named_semaphore.h"

#include <semaphore.h>

#include <cerrno>

#include "platform/steady_deadline.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

struct SemaphoreBlock {
  sem_t sem;
  int32_t maximum;
};

SemaphoreBlock* Block(const NamedObjectFile& file) { return static_cast<SemaphoreBlock*>(file.data()); }

}  // namespace

std::unique_ptr<NamedSemaphore> NamedSemaphore::Create(std::u16string_view name, int32_t initial, int32_t maximum) {
  if (name.empty() || maximum <= 0 || initial < 0 || initial > maximum) {
    SetLastError(name.empty() ? kErrorInvalidName : kErrorInvalidParameter);
    return nullptr;
  }
  NamedObjectFile::Options options;
  options.kind = KernelObjectKind::kSemaphore;
  options.size = sizeof(SemaphoreBlock);
  options.init = [initial, maximum](void* data, size_t) {
    auto* block = new (data) SemaphoreBlock;
    sem_init(&block->sem, /*pshared=*/1, static_cast<unsigned>(initial));
    block->maximum = maximum;
  };
  auto file = NamedObjectFile::Open(name, options);
  if (!file) return nullptr;
  return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::move(file)));
}

bool NamedSemaphore::Release(int32_t count) {
  SemaphoreBlock* block = Block(*file_);
  int value = 0;
  sem_getvalue(&block->sem, &value);
  if (count <= 0 || static_cast<int64_t>(value) + count > block->maximum) {
    SetLastError(count <= 0 ? kErrorInvalidParameter : kErrorTooManyPosts);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (sem_post(&block->sem) != 0) {
      SetLastError(Win32ErrorFromErrno(errno));
      return false;
    }
  }
  return true;
}

WaitResult NamedSemaphore::Wait(uint32_t timeout_ms) {
  sem_t* sem = &Block(*file_)->sem;
  const timespec until = SteadyDeadline(timeout_ms == kInfinite ? 0 : timeout_ms);
  for (;;) {
    int rc;
    if (timeout_ms == kInfinite)
      rc = sem_wait(sem);
    else if (timeout_ms == 0)
      rc = sem_trywait(sem);
    else
      rc = sem_clockwait(sem, CLOCK_MONOTONIC, &until);
    if (rc == 0) return WaitResult::kSignaled;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == ETIMEDOUT) return WaitResult::kTimeout;
    SetLastError(Win32ErrorFromErrno(errno));
    return WaitResult::kFailed;
  }
}

WaitResult SignalAndWait(NamedMutex& mutex, NamedSemaphore& semaphore, uint32_t timeout_ms) {
  if (!mutex.Release()) return WaitResult::kFailed;
  return semaphore.Wait(timeout_ms);
}

}  // namespace platform
