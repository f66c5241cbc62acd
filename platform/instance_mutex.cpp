// Single-instance mutexes as lock files below kobj/: the lock is the mutex, held through a
// descriptor that stays open for the life of the process.
#include "platform/instance_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel_object_name.h"

namespace platform {

MutexClaim ClaimInstanceMutex(std::u16string_view name) {
  const KernelObjectLocation location = LocateKernelObject(name, KernelObjectKind::kMutex);
  const mode_t mode = location.global ? kGlobalObjectMode : kSessionObjectMode;
  const int fd = ::open(location.file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return MutexClaim::kFailed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return MutexClaim::kHeldElsewhere;
  }
  // Kept open on purpose: the process holds the mutex until it ends.
  return MutexClaim::kClaimed;
}

}  // namespace platform
