// The temporary file "<target>.slicedl" that the slices write into at their own offsets, held
// locked by its download from creation or resume to the move.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/host_file.h"

namespace slicedl {

class TargetFile {
 public:
  // `path` is the UTF-8 Windows path of the temporary file.
  explicit TargetFile(std::string path);
  virtual ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Opens the existing file for reading and writing and locks it for this run until it is
  // closed; false when already open, missing, when another run holds it (sharing violation), or
  // when a symbolic link or a folder stands in its place.
  bool open();
  // Creates the file when missing (its folders first), locks it as open does, and sets its
  // length with the space reserved on the disk; bytes below the length stay. On failure nothing
  // it made is left (the disk full answers disk full, 112).
  bool create(int64_t length);
  void close();
  // Writes at a 64-bit offset and answers the bytes written.
  int64_t write(int64_t offset, const void* bytes, int64_t count);
  // Makes the bytes durable and moves this open file, the one that was written and checked,
  // over `new_path` (a Windows path), then closes it. Refused when the file's path no longer
  // names it, or when the new path is not a place a download may write (a link, a folder).
  bool renameTo(const std::string& new_path);
  // The open file's length, or -1.
  int64_t length();

  const std::string& path() const { return path_; }
  // Serialises writes, flushes, hashing and the move.
  std::recursive_mutex& mutex() { return mutex_; }
  // The open file for hashing under mutex(); invalid when closed.
  platform::HostFile& file() { return file_; }

 private:
  // Opens (or creates) the file at path_ and takes its lock; the caller holds mutex_.
  bool openLocked(bool create);

  std::string path_;
  platform::HostFile file_;
  std::recursive_mutex mutex_;
};

}  // namespace slicedl
