// Write-to-temporary-and-rename.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/win32_error.h"

namespace platform {

uint32_t ReplaceFileContents(const std::filesystem::path& target, std::span<const uint8_t> bytes, bool flush_to_disk) {
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  ::fchmod(fd, 0644);  // mkostemp makes it 0600
  bool open = true;
  const auto fail = [&](int err) {
    if (open) ::close(fd);
    ::unlink(temp.c_str());
    return Win32ErrorFromErrno(err);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (flush_to_disk && ::fsync(fd) != 0) return fail(errno);
  open = false;
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  return kErrorSuccess;
}

}  // namespace platform
