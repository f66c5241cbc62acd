// Temporary file: positioned writes with pwrite, durable move to the target.
#include "slicedl/target_file.h"

#include "platform/win32_error.h"
#include "slicedl/file_util.h"

namespace slicedl {

// Keeps one temporary file open and locked from a successful open or create until close or a
// completed move, and takes positioned writes meanwhile. Both ways in go through openLocked, which
// leaves the object closed when the lock is refused. Public operations here take the recursive
// mutex, so a caller that already holds mutex() for hashing can still use them.
TargetFile::TargetFile(std::string path) : path_(std::move(path)) {}

TargetFile::~TargetFile() { close(); }

bool TargetFile::openLocked(bool create) {
  const auto host = HostPath(path_);
  if (!host) {
    platform::SetLastError(platform::kErrorInvalidName);
    return false;
  }
  file_ = platform::HostFile::OpenReadWrite(*host, create);
  if (!file_.valid()) return false;
  if (!file_.TryLock()) {
    const uint32_t error = platform::GetLastError();
    file_.Close();  // another run's file: left as it is
    platform::SetLastError(error);
    return false;
  }
  return true;
}

bool TargetFile::open() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // An already open object is refused first, since openLocked would replace file_ and lose the
  // lock it holds.
  return !file_.valid() && openLocked(/*create=*/false);
}

bool TargetFile::create(int64_t length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (file_.valid() || length < 0) return false;
  const std::string dir = GetDirectory(path_);
  if (!dir.empty() && !CreateDirectories(dir)) return false;
  if (!openLocked(/*create=*/true)) return false;
  if (!file_.SetLength(length) || !file_.Reserve(length)) {
    const uint32_t error = platform::GetLastError();
    // Removed before Close, while the lock is still held, so that no other run can lock the file
    // between the two steps and then lose it.
    if (const auto host = HostPath(path_)) platform::RemoveFile(*host);
    file_.Close();
    platform::SetLastError(error);
    return false;
  }
  return true;
}

void TargetFile::close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  file_.Close();
}

int64_t TargetFile::write(int64_t offset, const void* bytes, int64_t count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!file_.valid() || !bytes || count <= 0 || offset < 0) return 0;
  return file_.WriteAt(offset, bytes, static_cast<size_t>(count));
}

bool TargetFile::renameTo(const std::string& new_path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!file_.valid()) {
    platform::SetLastError(platform::kErrorInvalidHandle);
    return false;
  }
  // The target must never appear with bytes that a crash could still take back.
  if (!file_.Sync()) return false;
  const auto from = HostPath(path_);
  const auto to = HostPath(new_path);
  if (!from || !to) {
    platform::SetLastError(platform::kErrorInvalidName);
    return false;
  }
  // The rename goes by path, so the path must still lead to the open file; otherwise a file put
  // there since would be moved instead of the checked one.
  if (!file_.IsAt(*from)) {
    platform::SetLastError(platform::kErrorFileNotFound);
    return false;
  }
  if (const uint32_t error = platform::DownloadTargetError(*to)) {
    platform::SetLastError(error);
    return false;
  }
  if (!platform::RenameDurably(*from, *to)) return false;
  // Closed only after the move, so the lock covers it; a refused or failed move leaves the file
  // open.
  file_.Close();
  return true;
}

int64_t TargetFile::length() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return file_.Length();
}

}  // namespace slicedl
