// Shared image sections as named shared-memory objects keyed by the executable file.
#include "platform/shared_image_section.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/win32_error.h"

namespace platform {

// Builds an object name from the identity of the running executable and the section name, then
// opens shared memory under it, so that instances of one file meet at the same object.
std::unique_ptr<SharedImageSection> SharedImageSection::Open(std::string_view section, size_t size) {
  struct stat st {};
  // stat follows the link to the file itself: hard links to it share a section, a copy with its
  // own inode does not.
  if (::stat("/proc/self/exe", &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return nullptr;
  }
  char prefix[64];
  // Device 0x802 and inode 0x1a2b give "Global\image.802-1a2b.", to which the section name is
  // appended.
  std::snprintf(prefix, sizeof prefix, "Global\\image.%llx-%llx.", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::u16string name(prefix, prefix + std::char_traits<char>::length(prefix));
  name.append(section.begin(), section.end());
  NamedObjectFile::Options options;
  options.kind = KernelObjectKind::kSharedMemory;
  options.size = size;
  auto file = NamedObjectFile::Open(name, options);
  if (!file) return nullptr;
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<SharedImageSection>(new SharedImageSection(std::move(file), std::move(name)));
}

}  // namespace platform
