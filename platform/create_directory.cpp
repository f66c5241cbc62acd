// Folder creation on the host path of a Windows path.
#include "platform/create_directory.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace platform {

uint32_t CreateDirectory(std::u16string_view path) {
  const auto host = ToHostPath(path);
  if (!host) return kErrorPathNotFound;
  if (::mkdir(host->c_str(), 0777) == 0) return kErrorSuccess;
  if (errno == EEXIST) return kErrorAlreadyExists;
  if (errno == ENOENT || errno == ENOTDIR) return kErrorPathNotFound;
  return Win32ErrorFromErrno(errno);
}

}  // namespace platform
