// A data section of the program's image marked shared: every running instance of the same
// executable file maps one copy, zero when first made, which lives as long as any instance runs.
// It is a named object under kobj/global/ named after the file's identity (device and inode).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/named_object.h"

namespace platform {

class SharedImageSection {
 public:
  // The section `section` (".ZKGuid") of the running program, at least `size` bytes. Null on
  // failure with the Win32 error in GetLastError().
  static std::unique_ptr<SharedImageSection> Open(std::string_view section, size_t size);

  void* data() const { return file_->data(); }
  size_t size() const { return file_->size(); }
  // The section's object name ("Global\image.<device>-<inode>.<section>"), so that the instances
  // can name other objects that belong to it.
  const std::u16string& name() const { return name_; }

 private:
  SharedImageSection(std::unique_ptr<NamedObjectFile> file, std::u16string name)
      : file_(std::move(file)), name_(std::move(name)) {}
  std::unique_ptr<NamedObjectFile> file_;
  std::u16string name_;
};

}  // namespace platform
