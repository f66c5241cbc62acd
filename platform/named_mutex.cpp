// Named mutexes: a robust, recursive, process-shared pthread mutex in the object's file. The kernel
// frees it when its owner dies (the robust list), which gives Windows' abandoned-mutex road; lock
// and unlock cost no system call while uncontended, which the channel library's hot paths need.
#include "platform/named_mutex.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "platform/steady_deadline.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

// Keeps a pthread mutex in memory shared by processes and turns pthread results into Windows wait
// results. Create and OpenExisting go through OpenMutexFile, which hands InitMutex to the object
// file for newly made bytes. Wait and Release then work on the mapped mutex through native() and
// leave failures in SetLastError. The block's layout must be the same in every process that opens
// the name.
struct MutexBlock {
  pthread_mutex_t mutex;
};

void InitMutex(void* data, size_t) {
  auto* block = new (data) MutexBlock;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // Without the robust attribute a waiter would block forever once the owner died; with it the
  // next lock returns EOWNERDEAD.
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

std::unique_ptr<NamedObjectFile> OpenMutexFile(std::u16string_view name, NamedObjectFile::Disposition disposition) {
  if (name.empty()) {
    SetLastError(kErrorInvalidName);
    return nullptr;
  }
  NamedObjectFile::Options options;
  options.kind = KernelObjectKind::kMutex;
  options.size = sizeof(MutexBlock);
  options.disposition = disposition;
  options.init = InitMutex;
  return NamedObjectFile::Open(name, options);
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(std::u16string_view name) {
  auto file = OpenMutexFile(name, NamedObjectFile::Disposition::kCreateOrOpen);
  if (!file) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(file)));
}

std::unique_ptr<NamedMutex> NamedMutex::OpenExisting(std::u16string_view name) {
  auto file = OpenMutexFile(name, NamedObjectFile::Disposition::kOpenExisting);
  if (!file) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(file)));
}

void* NamedMutex::native() const { return &static_cast<MutexBlock*>(file_->data())->mutex; }

WaitResult NamedMutex::Wait(uint32_t timeout_ms) {
  auto* m = static_cast<pthread_mutex_t*>(native());
  int rc;
  if (timeout_ms == kInfinite) {
    rc = pthread_mutex_lock(m);
  } else if (timeout_ms == 0) {
    rc = pthread_mutex_trylock(m);
  } else {
    // The clocklock call takes an absolute time, so the relative timeout becomes a point on the
    // same monotonic clock.
    const timespec until = SteadyDeadline(timeout_ms);
    rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
  }
  switch (rc) {
    case 0: return WaitResult::kSignaled;
    case EOWNERDEAD:
      // The caller already owns the lock here. Unlocking without this call would make the mutex
      // unusable, with ENOTRECOVERABLE for later lockers.
      pthread_mutex_consistent(m);
      return WaitResult::kAbandoned;
    case EBUSY:
    case ETIMEDOUT: return WaitResult::kTimeout;
    default:
      SetLastError(Win32ErrorFromErrno(rc));
      return WaitResult::kFailed;
  }
}

bool NamedMutex::Release() {
  const int rc = pthread_mutex_unlock(static_cast<pthread_mutex_t*>(native()));
  if (rc == 0) return true;
  // EPERM means the calling thread is not the owner. A recursive owner needs one Release for each
  // successful Wait.
  SetLastError(rc == EPERM ? kErrorNotOwner : Win32ErrorFromErrno(rc));
  return false;
}

}  // namespace platform
