// Write-to-a-unique-temporary, sync, rename, sync the folder.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_file.h"
#include "platform/win32_error.h"

namespace platform {

// Replaces a file by way of a hidden temporary beside it. Create makes the temporary, Write
// appends to it, and Commit flushes, closes and renames it, in that order. The object owns both
// the descriptor and the temporary name; Discard gives up whatever of the two is left, from the
// destructor or a failed Commit.
std::optional<ReplacementFile> ReplacementFile::Create(const std::filesystem::path& target, uint32_t* error,
                                                       ReplaceOptions options) {
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0 || ::fchmod(fd, static_cast<mode_t>(options.mode)) != 0) {  // mkostemp makes it 0600
    // close and unlink below may change errno, so it is kept here and restored for the caller.
    const int err = errno;
    *error = Win32ErrorFromErrno(err);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
    }
    errno = err;
    return std::nullopt;
  }
  *error = kErrorSuccess;
  return ReplacementFile(fd, temporary, target, options.flush_to_disk);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(other.fd_),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)),
      flush_to_disk_(other.flush_to_disk_) {
  // The moved-from object must own nothing, or its destructor would close the descriptor and
  // unlink the file now held by the new one.
  other.fd_ = -1;
  other.temporary_.clear();
}

ReplacementFile::~ReplacementFile() { Discard(); }

// Can run again after a Commit or an earlier Discard: fd_ -1 and an empty name mean there is
// nothing to release.
void ReplacementFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

uint32_t ReplacementFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return kErrorInvalidHandle;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it gets a code of its own instead of looping forever.
    if (n <= 0) return n < 0 ? Win32ErrorFromErrno(errno) : kErrorDiskFull;
    done += static_cast<size_t>(n);
  }
  return kErrorSuccess;
}

uint32_t ReplacementFile::Commit() {
  if (fd_ < 0) return kErrorInvalidHandle;
  uint32_t error = kErrorSuccess;
  if (flush_to_disk_ && ::fsync(fd_) != 0) error = Win32ErrorFromErrno(errno);
  const int fd = fd_;
  // Cleared before the close, so that Discard on a later failure does not close the same number
  // twice.
  fd_ = -1;
  if (::close(fd) != 0 && error == kErrorSuccess) error = Win32ErrorFromErrno(errno);
  if (error == kErrorSuccess) {
    if (!flush_to_disk_) {
      if (::rename(temporary_.c_str(), target_.c_str()) != 0) error = Win32ErrorFromErrno(errno);
    } else if (!RenameDurably(temporary_, target_)) {
      error = GetLastError();
    }
  }
  if (error != kErrorSuccess) {
    Discard();
    return error;
  }
  // The temporary name is gone after the rename; forgetting it keeps the destructor from unlinking
  // that path.
  temporary_.clear();
  return kErrorSuccess;
}

uint32_t ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, ReplaceOptions options) {
  uint32_t error = kErrorSuccess;
  std::optional<ReplacementFile> file = ReplacementFile::Create(target, &error, options);
  if (!file) return error;
  if ((error = file->Write(bytes.data(), bytes.size())) != kErrorSuccess) return error;
  return file->Commit();
}

}  // namespace platform
