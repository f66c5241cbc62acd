// Named shared-memory sections (the stand-in of paging-file backed file mappings): one file under
// kobj/ per section, mapped shared by every holder; the section dies with its last holder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/named_object.h"

namespace platform {

class FileMapping {
 public:
  // Creates the section "Global\..." / "Local\..." (no prefix: Local) of `size` bytes, rounded up to
  // whole pages, or opens it when it exists (then it keeps its own size). Null on failure with the
  // Win32 error in GetLastError(): 87 for size 0, 5 when a non-elevated process would make a
  // Global section.
  static std::unique_ptr<FileMapping> Create(std::u16string_view name, uint64_t size);
  // Opens an existing section only (2 when there is none).
  static std::unique_ptr<FileMapping> OpenExisting(std::u16string_view name);

  // Whether Create found the section made already (ERROR_ALREADY_EXISTS).
  bool already_existed() const { return !file_->created(); }
  // The whole section, mapped read-write; its size is a whole number of pages.
  void* view() const { return file_->data(); }
  size_t view_size() const { return file_->size(); }

 private:
  explicit FileMapping(std::unique_ptr<NamedObjectFile> file) : file_(std::move(file)) {}
  std::unique_ptr<NamedObjectFile> file_;
};

}  // namespace platform
