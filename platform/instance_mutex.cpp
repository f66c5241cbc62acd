// Single-instance mutexes as named mutexes of the platform: the same kobj/ objects, under the same
// protocol, as every other named mutex, so no peer can take the holder's file for a stale one.
#include "platform/instance_mutex.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/never_destroyed.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

// Held until the process ends; the system lets go of them then, however it ends.
void KeepForLife(std::unique_ptr<NamedMutex> mutex) {
  static std::mutex guard;
  static NeverDestroyed<std::vector<std::unique_ptr<NamedMutex>>> held;
  std::lock_guard lock(guard);
  held->push_back(std::move(mutex));
}

}  // namespace

MutexClaim ClaimInstanceMutex(std::u16string_view name) {
  // OpenMutex first: a mutex that exists, or exists but may not be opened, is another instance's.
  if (NamedMutex::OpenExisting(name)) return MutexClaim::kHeldElsewhere;
  if (GetLastError() != kErrorFileNotFound) return MutexClaim::kFailed;
  std::unique_ptr<NamedMutex> mutex = NamedMutex::Create(name);
  if (!mutex) return MutexClaim::kFailed;
  const bool made_elsewhere = mutex->already_existed();  // another instance came in between
  if (!made_elsewhere) mutex->Wait(0);                   // created owned, as CreateMutex(TRUE)
  KeepForLife(std::move(mutex));
  return made_elsewhere ? MutexClaim::kHeldElsewhere : MutexClaim::kClaimed;
}

}  // namespace platform
