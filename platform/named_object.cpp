// Named-object files: two open-file-description locks keep the holder count in the kernel, so a
// crashed holder lets go by itself. Byte 0 is held shared by every holder; byte 1 is held alone by
// whoever opens an existing file or closes one, so the last closer can tell that it is the last.
#include "platform/named_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/machine_profile.h"
#include "platform/never_destroyed.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

constexpr off_t kHolderByte = 0;
constexpr off_t kGateByte = 1;
constexpr int kMaxAttempts = 64;

bool SetLock(int fd, off_t byte, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Fails with the Win32 error `error`.
std::unique_ptr<NamedObjectFile> Fail(uint32_t error) {
  SetLastError(error);
  return nullptr;
}

bool Resize(int fd, size_t size) {
  // Shrinking to 0 first zeroes whatever a crashed holder left behind.
  return ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

}  // namespace

// Every open object of the process. A forked child holds none of them (Windows children inherit
// no such handles either): its copies keep their bytes mapped but count as no holder.
struct OpenObjects {
  std::mutex lock;
  std::unordered_set<NamedObjectFile*> objects;
  OpenObjects() {
    pthread_atfork([] { Get().lock.lock(); }, [] { Get().lock.unlock(); },
                   [] {
                     for (NamedObjectFile* obj : Get().objects) obj->ReopenInChild();
                     Get().lock.unlock();
                   });
  }
  static OpenObjects& Get() {
    static NeverDestroyed<OpenObjects> open_objects;  // lives as long as any object may
    return *open_objects;
  }
};

void NamedObjectFile::Track(NamedObjectFile* obj) {
  std::lock_guard guard(OpenObjects::Get().lock);
  OpenObjects::Get().objects.insert(obj);
}

void NamedObjectFile::Untrack(NamedObjectFile* obj) {
  std::lock_guard guard(OpenObjects::Get().lock);
  OpenObjects::Get().objects.erase(obj);
}

void NamedObjectFile::ReopenInChild() {
  // The inherited mapping would keep the parent's open file, and with it the parent's locks,
  // alive for as long as the child runs: map the same bytes through a lock-free descriptor.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    ::mmap(data_, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    ::close(fd);
  }
  ::close(fd_);
  fd_ = -1;
}

size_t PageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

std::unique_ptr<NamedObjectFile> NamedObjectFile::Open(std::u16string_view name, const Options& options) {
  const KernelObjectLocation loc = LocateKernelObject(name, options.kind);
  const mode_t mode = loc.global ? kGlobalObjectMode : kSessionObjectMode;
  const size_t size = options.size == 0 ? 1 : options.size;
  const bool may_create = !(loc.global && options.global_needs_elevation) || IsElevatedProcess();

  std::unique_ptr<NamedObjectFile> obj(new NamedObjectFile);
  obj->path_ = loc.file;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const int fd = ::open(loc.file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      if (!SetLock(fd, kGateByte, F_WRLCK, true)) {
        const int err = errno;
        ::close(fd);
        return Fail(Win32ErrorFromErrno(err));
      }
      struct stat st {};
      if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {  // its last holder closed it meanwhile
        ::close(fd);
        continue;
      }
      bool made = false;
      if (SetLock(fd, kHolderByte, F_WRLCK, false)) {
        // Nobody holds it: a crashed last holder left it. Windows would have no such object.
        if (options.disposition == Disposition::kOpenExisting || !may_create) {
          ::unlink(loc.file.c_str());
          ::close(fd);
          return Fail(options.disposition == Disposition::kOpenExisting ? kErrorFileNotFound : kErrorAccessDenied);
        }
        if (!Resize(fd, size) || ::fchmod(fd, mode) != 0) {
          const int err = errno;
          ::close(fd);
          return Fail(Win32ErrorFromErrno(err));
        }
        made = true;
        st.st_size = static_cast<off_t>(size);
      }
      // Shared from here on (a downgrade from the exclusive lock is atomic).
      SetLock(fd, kHolderByte, F_RDLCK, true);
      void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (data == MAP_FAILED) {
        const int err = errno;
        ::close(fd);
        return Fail(Win32ErrorFromErrno(err));
      }
      if (made && options.init) options.init(data, size);
      SetLock(fd, kGateByte, F_UNLCK, false);
      obj->fd_ = fd;
      obj->data_ = data;
      obj->size_ = static_cast<size_t>(st.st_size);
      obj->created_ = made;
      Track(obj.get());
      return obj;
    }
    if (errno != ENOENT) return Fail(Win32ErrorFromErrno(errno));
    if (options.disposition == Disposition::kOpenExisting) return Fail(kErrorFileNotFound);
    if (!may_create) return Fail(kErrorAccessDenied);

    // Made nameless, filled, then linked under its name: no opener ever sees it half made.
    const int tfd = ::open(loc.file.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (tfd < 0) return Fail(Win32ErrorFromErrno(errno));
    void* data = MAP_FAILED;
    if (::fchmod(tfd, mode) == 0 && ::ftruncate(tfd, static_cast<off_t>(size)) == 0)
      data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, tfd, 0);
    if (data == MAP_FAILED) {
      const int err = errno;
      ::close(tfd);
      return Fail(Win32ErrorFromErrno(err));
    }
    if (options.init) options.init(data, size);
    SetLock(tfd, kHolderByte, F_RDLCK, true);
    const std::string proc_path = "/proc/self/fd/" + std::to_string(tfd);
    if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, loc.file.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int err = errno;
      ::munmap(data, size);
      ::close(tfd);
      if (err == EEXIST) continue;  // a peer made it first: open theirs
      return Fail(Win32ErrorFromErrno(err));
    }
    obj->fd_ = tfd;
    obj->data_ = data;
    obj->size_ = size;
    obj->created_ = true;
    Track(obj.get());
    return obj;
  }
  return Fail(kErrorBusy);
}

NamedObjectFile::~NamedObjectFile() {
  if (data_) ::munmap(data_, size_);
  Untrack(this);
  if (fd_ < 0) return;
  if (SetLock(fd_, kGateByte, F_WRLCK, true) && SetLock(fd_, kHolderByte, F_WRLCK, false)) {
    struct stat mine {}, named {};
    if (::fstat(fd_, &mine) == 0 && ::stat(path_.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev)
      ::unlink(path_.c_str());
  }
  ::close(fd_);
}

}  // namespace platform
