// The one durable replace of a file: the new bytes are written under a unique temporary name
// beside it, synced, renamed over it and the folder synced, so a reader (or a process that has the
// old file mapped) sees the old contents or the new ones, never a part, also after a crash (the
// syncs can be left out where losing the last write to a power cut costs little).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

struct ReplaceOptions {
  uint32_t mode = 0644;  // of the new file, also when the umask is narrower
  // False skips the syncs of the file and its folder: a killed writer still leaves no part, but a
  // power cut may lose the new contents (for files rewritten often whose loss costs little).
  bool flush_to_disk = true;
};

// A file that takes the target's place once it is whole. Until Commit the target is untouched;
// an object destroyed uncommitted removes its temporary file. Failures answer the Win32 error.
class ReplacementFile {
 public:
  // Makes the temporary file beside the target; when it cannot, the Win32 error goes to *error
  // and errno keeps the host's.
  static std::optional<ReplacementFile> Create(const std::filesystem::path& target, uint32_t* error,
                                               ReplaceOptions options = {});
  ~ReplacementFile();
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Appends the bytes; 0 or the Win32 error.
  uint32_t Write(const void* data, size_t size);
  // The open temporary file, for writers that write through a descriptor of their own (a dup).
  int descriptor() const { return fd_; }
  // Syncs the file, renames it over the target (a link there is replaced, never followed) and
  // syncs the folder (the syncs as the options say): 0, or the Win32 error of the failing step (the
  // temporary file is removed then).
  uint32_t Commit();

 private:
  ReplacementFile(int fd, std::filesystem::path temporary, std::filesystem::path target, bool flush_to_disk)
      : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)), flush_to_disk_(flush_to_disk) {}
  void Discard();

  int fd_ = -1;
  std::filesystem::path temporary_;
  std::filesystem::path target_;
  bool flush_to_disk_ = true;
};

// The whole contents at once: 0, or the Win32 error of the failing step.
uint32_t ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, ReplaceOptions options = {});
inline uint32_t ReplaceFileContents(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                    ReplaceOptions options = {}) {
  return ReplaceFileContents(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                             options);
}

}  // namespace platform
