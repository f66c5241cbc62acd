// A file held open from the moment it is checked until it is started, so the bytes that were
// checked are the bytes that run, and the folder only its user can write that it is kept in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Opens a regular file for reading without following a final symbolic link. On failure the
  // Win32 code (2 missing, 3 missing folder, 5 denied or not a regular file) goes to *error.
  static std::optional<HeldFile> Open(const std::filesystem::path& host_path, uint32_t* error = nullptr);

  uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

  // Reads exactly out.size() bytes at offset; false on a short read or an error.
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) const;

  // Makes the file a program only this process's user may read and run (mode 0500), after
  // checking that it is a regular file of the effective user with one name (no hard link
  // elsewhere). False, leaving it as it was, when any of that fails.
  bool MakePrivateProgram() const;

  // Starts this very open file, whatever its path names by now. argv[0] is its path. It must be
  // a compiled program: a #! script's interpreter could not reopen the descriptor.
  SpawnResult Spawn(const std::vector<std::string>& arguments,
                    std::optional<std::filesystem::path> working_folder = std::nullopt) const;

  // Loads this very open file as a shared library (LoadLibraryW). It stays loaded for the life
  // of the process; nothing on failure, with the loader's message in *error.
  void* LoadLibrary(std::string* error = nullptr) const;

 private:
  HeldFile(int fd, uint64_t size, std::filesystem::path path) : fd_(fd), size_(size), path_(std::move(path)) {}
  void Close();

  int fd_ = -1;
  uint64_t size_ = 0;
  std::filesystem::path path_;
};

// Makes the folder (and its missing parents) so that only this process's user can write it:
// a new folder gets mode 0700; an existing one must be a real folder owned by the effective
// user and is narrowed to 0700. Returns 0, or the Win32 code (5 when someone else owns it or
// it is a link).
uint32_t MakePrivateFolder(const std::filesystem::path& host_path);

}  // namespace platform
