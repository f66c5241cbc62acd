// The host file behind one named kernel object: made or opened under kobj/ by its Windows name,
// mapped shared, and removed when its last holder closes, as a Windows object dies with its last handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/kernel_object_name.h"

namespace platform {

class NamedObjectFile {
 public:
  enum class Disposition { kCreateOrOpen, kOpenExisting };

  struct Options {
    KernelObjectKind kind = KernelObjectKind::kSharedMemory;
    // Bytes of a newly made object; an existing one keeps its own size.
    size_t size = 0;
    Disposition disposition = Disposition::kCreateOrOpen;
    // Making a new object in Global\ needs an elevated process (as file mappings do on Windows).
    bool global_needs_elevation = false;
    // Fills a new object's bytes before any other process can see it.
    std::function<void(void* data, size_t size)> init;
  };

  // Null on failure, with the Win32 error in platform::GetLastError() (2 when kOpenExisting finds
  // nothing, 5 when a non-elevated process may not make a Global object). A file left behind by a
  // holder that crashed while it was the last one is made afresh, so state never outlives its holders.
  static std::unique_ptr<NamedObjectFile> Open(std::u16string_view name, const Options& options);

  // Unmaps; the last holder removes the file.
  ~NamedObjectFile();
  NamedObjectFile(const NamedObjectFile&) = delete;
  NamedObjectFile& operator=(const NamedObjectFile&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // Whether this open made the object (Windows' "not ERROR_ALREADY_EXISTS").
  bool created() const { return created_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  NamedObjectFile() = default;
  static void Track(NamedObjectFile* obj);
  static void Untrack(NamedObjectFile* obj);
  // In a forked child: lets go of the parent's descriptor and lock records, keeps the bytes.
  void ReopenInChild();
  friend struct OpenObjects;

  int fd_ = -1;
  void* data_ = nullptr;
  size_t size_ = 0;
  bool created_ = false;
  std::filesystem::path path_;
};

// The page size that whole-section sizes are rounded to.
size_t PageSize();

}  // namespace platform
