// The temporary file "<target>.slicedl" that the slices write into at their own offsets.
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

  // Opens the existing file for reading and writing; false when already open, missing, or
  // when a symbolic link or a folder stands in its place.
  bool open();
  void close();
  // Writes at a 64-bit offset and answers the bytes written.
  int64_t write(int64_t offset, const void* bytes, int64_t count);
  // Makes the bytes durable, closes the file and moves it over `new_path` (a Windows path).
  // A symbolic link at the new path is refused.
  bool renameTo(const std::string& new_path);
  // The open file's length, or -1.
  int64_t length();

  const std::string& path() const { return path_; }
  // Serialises writes, flushes, hashing and the move.
  std::recursive_mutex& mutex() { return mutex_; }
  // The open file for hashing under mutex(); invalid when closed.
  platform::HostFile& file() { return file_; }

 private:
  std::string path_;
  platform::HostFile file_;
  std::recursive_mutex mutex_;
};

}  // namespace slicedl
