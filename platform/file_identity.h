// What tells one state of a file from another: device, inode, size and change time. Any write,
// truncation or rename into place changes it, so an unchanged identity means unchanged bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t change_time_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Empty when the path names no regular file (links are not followed).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

}  // namespace platform
