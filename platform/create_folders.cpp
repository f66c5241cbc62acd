// Folder creation one level at a time through directory descriptors opened without following
// links, so no folder on the way can be swapped for a link between the check and the use.
#include "platform/create_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/machine_root.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Why a folder of the chain could not be entered: a link (access denied, as Windows answers for a
// reparse point it will not pass), something else than a folder, or the host's own error.
uint32_t ErrorOfEntering(int parent, const char* name, int err) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return kErrorAccessDenied;
    if (!S_ISDIR(st.st_mode)) return kErrorDirectory;
  }
  return Win32ErrorFromErrno(err);
}

}  // namespace

uint32_t CreateFolders(std::u16string_view path) {
  const auto normal = NormalizeWindowsPath(path);
  const auto host = ToHostPath(path);
  if (!normal || !host) return kErrorPathNotFound;
  std::error_code ec;
  if ((*normal)[0] == u'Z') {
    std::filesystem::create_directories(*host, ec);
    if (ec) return Win32ErrorFromErrno(ec.value());
    return std::filesystem::is_directory(*host, ec) ? 0 : kErrorDirectory;
  }
  const std::filesystem::path drive = MachineRoot() / "drives" / std::string(1, static_cast<char>((*normal)[0]));
  std::filesystem::create_directories(drive, ec);
  Fd dir(::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Win32ErrorFromErrno(errno);
  for (const auto& part : host->lexically_relative(drive)) {
    if (part == ".") continue;
    if (::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return Win32ErrorFromErrno(errno);
    Fd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return ErrorOfEntering(dir.get(), part.c_str(), errno);
    dir = std::move(next);
  }
  return 0;
}

}  // namespace platform
