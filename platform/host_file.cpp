// Host file calls: pwrite/pread, fsync, O_NOFOLLOW opens, fallocate, flock and durable rename.
#include "platform/host_file.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/file_replace.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

// Wraps host file calls so that callers see Windows conventions: a plain result, with the reason
// for a failure left in the thread's last error. Files are opened through OpenRegular, which turns
// away links and anything that is not a regular file, and HostFile then owns the descriptor until
// Close. Reads and writes carry their own offset, so no file position is shared between calls. The
// free functions work on paths and cover links, durable renames, deletion and the broken pipe
// signal.
void SetErrnoError() { SetLastError(Win32ErrorFromErrno(errno)); }


// Returns a descriptor the caller must close, or -1 with the last error set. The mode 0644 matters
// only when flags hold O_CREAT.
int OpenRegular(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // O_NOFOLLOW answers ELOOP for a link: Windows callers expect "access denied" there.
    if (errno == ELOOP) errno = EACCES;
    SetErrnoError();
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(kErrorAccessDenied);
    return -1;
  }
  return fd;
}

// A rename changes the folder, not the file, so the folder itself must be synced for the new name
// to survive a crash.
bool SyncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  // A bare name such as a.bin has an empty parent, which open would reject.
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetErrnoError();
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  // Recorded before close, which may overwrite errno.
  if (!ok) SetErrnoError();
  ::close(fd);
  return ok;
}

}  // namespace

HostFile::~HostFile() { Close(); }

HostFile::HostFile(HostFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

HostFile HostFile::OpenReadWrite(const std::filesystem::path& path, bool create) {
  return HostFile(OpenRegular(path, O_RDWR | (create ? O_CREAT : 0)));
}

HostFile HostFile::OpenRead(const std::filesystem::path& path) { return HostFile(OpenRegular(path, O_RDONLY)); }

// Returns the bytes written. A count below size means the write stopped early; the part before it
// stays in the file.
int64_t HostFile::WriteAt(int64_t offset, const void* data, size_t size) {
  if (fd_ < 0 || offset < 0) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  const char* p = static_cast<const char*>(data);
  int64_t done = 0;
  while (static_cast<size_t>(done) < size) {
    const ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetErrnoError();
      break;
    }
    done += n;
  }
  return done;
}

// Returns -1 only if nothing was read before the error. A short count can also mean the end of the
// file, which sets no error.
int64_t HostFile::ReadAt(int64_t offset, void* data, size_t size) {
  if (fd_ < 0 || offset < 0) {
    SetLastError(kErrorInvalidHandle);
    return -1;
  }
  char* p = static_cast<char*>(data);
  int64_t done = 0;
  while (static_cast<size_t>(done) < size) {
    const ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetErrnoError();
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool HostFile::SetLength(int64_t length) {
  if (fd_ < 0 || length < 0 || ::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    SetErrnoError();
    return false;
  }
  return true;
}

bool HostFile::Reserve(int64_t length) {
  if (fd_ < 0 || length < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // fallocate rejects a length of zero.
  if (length == 0) return true;
  // On a file system in memory, allocating ahead is one more pass that zeroes every page, and
  // the space is memory: there the free space is checked instead.
  struct statfs kind {};
  const bool in_memory =
      ::fstatfs(fd_, &kind) == 0 && (kind.f_type == TMPFS_MAGIC || kind.f_type == RAMFS_MAGIC);
  if (!in_memory) {
    int rc;
    do {
      // Mode 0 also extends the file to length when it is shorter, so no separate SetLength is
      // needed on this path.
      rc = ::fallocate(fd_, 0, 0, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    if (errno != EOPNOTSUPP) {
      SetErrnoError();
      return false;
    }
  }
  // A file system that cannot allocate ahead: at least the free space must hold the file (never
  // posix_fallocate's emulation, which writes every block).
  struct statvfs fs {};
  struct stat st {};
  if (::fstatvfs(fd_, &fs) != 0 || ::fstat(fd_, &st) != 0) {
    SetErrnoError();
    return false;
  }
  // f_bavail is what an unprivileged user may still take, counted in units of f_frsize.
  const uint64_t free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  // st_blocks counts 512-byte units whatever the file system's block size.
  const uint64_t held = static_cast<uint64_t>(st.st_blocks) * 512;
  // Blocks the file already has need no new space: with length 10000 and 8 blocks (4096 bytes)
  // held, 5904 bytes must be free. The first comparison keeps the unsigned subtraction from
  // wrapping.
  if (static_cast<uint64_t>(length) > held && static_cast<uint64_t>(length) - held > free_bytes) {
    SetLastError(kErrorDiskFull);
    return false;
  }
  // Only ever grows the file; one that is already longer keeps its length.
  return st.st_size >= length || SetLength(length);
}

// Never waits. The lock belongs to this open of the file, so a second open conflicts even within
// the same process, and closing the descriptor gives it up.
bool HostFile::TryLock() {
  if (fd_ < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno == EWOULDBLOCK)
    SetLastError(kErrorSharingViolation);
  else
    SetErrnoError();
  return false;
}

// Tells whether the path still names the file held open: device and inode must both match. lstat
// makes a link at the path count as a different file, even if it points here.
bool HostFile::IsAt(const std::filesystem::path& path) const {
  struct stat open {}, named {};
  return fd_ >= 0 && ::fstat(fd_, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int64_t HostFile::Length() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool HostFile::Sync() {
  if (fd_ < 0 || ::fsync(fd_) != 0) {
    SetErrnoError();
    return false;
  }
  return true;
}

void HostFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool IsSymbolicLink(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Refuses beforehand what OpenRegular would turn away, such as a link or a folder.
uint32_t DownloadTargetError(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return kErrorSuccess;  // nothing there (yet)
  return S_ISREG(st.st_mode) ? kErrorSuccess : kErrorAccessDenied;
}

// False does not prove that nothing moved: the rename may have succeeded and only the folder sync
// failed. The file's own bytes are not synced here.
bool RenameDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    SetErrnoError();
    return false;
  }
  return SyncFolderOf(to);
}

bool ReplaceFileDurably(const std::filesystem::path& path, std::string_view bytes) {
  const uint32_t error = ReplaceFileContents(path, bytes);
  if (error != kErrorSuccess) SetLastError(error);
  return error == kErrorSuccess;
}

// A file that is already gone counts as removed.
bool RemoveFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  SetErrnoError();
  return false;
}

// Writing to a closed pipe or socket would otherwise end the process; once ignored, the write
// fails with EPIPE.
void IgnoreBrokenPipeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // The setting is process-wide, so a handler that is already installed is left in place.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

}  // namespace platform
