// Temporary file: positioned writes with pwrite, durable move to the target.
#include "slicedl/target_file.h"

#include "platform/win32_error.h"
#include "slicedl/file_util.h"

namespace slicedl {

TargetFile::TargetFile(std::string path) : path_(std::move(path)) {}

TargetFile::~TargetFile() { close(); }

bool TargetFile::open() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (file_.valid()) return false;
  const auto host = HostPath(path_);
  if (!host) {
    platform::SetLastError(platform::kErrorInvalidName);
    return false;
  }
  file_ = platform::HostFile::OpenReadWrite(*host, /*create=*/false);
  return file_.valid();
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
  if (file_.valid()) {
    // The target must never appear with bytes that a crash could still take back.
    if (!file_.Sync()) return false;
    file_.Close();
  }
  const auto from = HostPath(path_);
  const auto to = HostPath(new_path);
  if (!from || !to) {
    platform::SetLastError(platform::kErrorInvalidName);
    return false;
  }
  if (platform::IsSymbolicLink(*to)) {
    platform::SetLastError(platform::kErrorAccessDenied);
    return false;
  }
  return platform::RenameDurably(*from, *to);
}

int64_t TargetFile::length() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return file_.Length();
}

}  // namespace slicedl
