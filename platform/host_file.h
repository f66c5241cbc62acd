// Raw host file calls that the downloaders need beyond std::fstream: positioned writes, fsync,
// symlink-refusing opens, space reservation, locks, durable replace-by-rename, the rule for a
// download's target, and the process-wide SIGPIPE setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace platform {

// One open file descriptor, closed with the object. Failures set the Win32 last error.
class HostFile {
 public:
  HostFile() = default;
  ~HostFile();
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Opens a regular file for reading and writing (creating it when `create`). A symbolic link,
  // or anything else that is not a regular file, in its place is refused.
  static HostFile OpenReadWrite(const std::filesystem::path& path, bool create);
  // Opens a regular file for reading only, with the same refusal.
  static HostFile OpenRead(const std::filesystem::path& path);

  bool valid() const { return fd_ >= 0; }
  // Writes at an absolute offset (64-bit) and answers the bytes written; short only on error.
  int64_t WriteAt(int64_t offset, const void* data, size_t size);
  // Reads at an absolute offset; short at the end of the file or on error (then -1 when nothing).
  int64_t ReadAt(int64_t offset, void* data, size_t size);
  bool SetLength(int64_t length);
  // Allocates the file's first `length` bytes on the disk (its length grows to that), so that a
  // disk too small shows here rather than in a later write; false (disk full) when they do not fit.
  // Where allocating ahead is not possible or means zeroing memory (tmpfs), the file system's
  // free space must hold the rest of the file instead.
  bool Reserve(int64_t length);
  // An exclusive lock on the file, held until it is closed; false (sharing violation) while any
  // other open of the file, in this process or another, holds it.
  bool TryLock();
  // True when `path` names this very file: not a link to it, not another file put in its place.
  bool IsAt(const std::filesystem::path& path) const;
  // The file's length, or -1.
  int64_t Length() const;
  // Data and metadata to stable storage.
  bool Sync();
  void Close();

 private:
  explicit HostFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// True when the path itself (not what it points to) is a symbolic link.
bool IsSymbolicLink(const std::filesystem::path& path);

// The one rule for a file that a download produces: 0 while nothing stands at `path` or a regular
// file does (the download replaces it at its end); access denied (5) for a symbolic link, a
// folder or any other kind of file there. Checked before anything is fetched and again at the move.
uint32_t DownloadTargetError(const std::filesystem::path& path);

// rename(2): replaces `to` (a symbolic link there is replaced, never followed), then makes the
// change durable by syncing the folder.
bool RenameDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// ReplaceFileContents (file_replace.h) in the Win32 manner: false with the last error set. The
// downloader's name for it.
bool ReplaceFileDurably(const std::filesystem::path& path, std::string_view bytes);

// Removes a file (a symbolic link itself, never its target). True when it is gone.
bool RemoveFile(const std::filesystem::path& path);

// A write to a closed socket must fail with EPIPE rather than end the process: sets SIGPIPE to
// be ignored unless the program installed a handler of its own. Safe to call many times.
void IgnoreBrokenPipeSignal();

}  // namespace platform
