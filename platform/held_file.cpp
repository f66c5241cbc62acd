// A file held open from the moment it is checked until it is started, and the private folder
// it is kept in.
#include "platform/held_file.h"

#include <dlfcn.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/win32_error.h"

namespace platform {

// Ties checking, reading, loading and starting a file to one descriptor, so that renaming or
// replacing its path in between changes nothing. Open is the way to get a usable HeldFile; ReadAt,
// MakePrivateProgram, LoadLibrary and Spawn then work on fd_, while path_ is only passed along as
// a name. The object owns the descriptor and closes it exactly once. MakePrivateFolder stands
// apart and prepares a folder by the same check-through-a-descriptor method.
HeldFile::~HeldFile() { Close(); }

// The source is left with -1, so its destructor does not close the descriptor that moved here.
HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    path_ = std::move(other.path_);
  }
  return *this;
}

void HeldFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<HeldFile> HeldFile::Open(const std::filesystem::path& host_path, uint32_t* error) {
  const auto fail = [&](uint32_t code) -> std::optional<HeldFile> {
    if (error) *error = code;
    return std::nullopt;
  };
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return fail(kErrorAccessDenied);
    if (err == ENOENT) {
      // ENOENT does not say which part is missing, so the parent is looked up to choose between
      // error 3 and error 2.
      std::error_code ec;
      const auto parent = host_path.parent_path();
      return fail(!parent.empty() && !std::filesystem::is_directory(parent, ec) ? kErrorPathNotFound
                                                                                : kErrorFileNotFound);
    }
    return fail(Win32ErrorFromErrno(err));
  }
  struct stat st {};
  // Asked of the descriptor rather than the path, so the answer is about the file that was opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(kErrorAccessDenied);
  }
  if (error) *error = 0;
  return HeldFile(fd, static_cast<uint64_t>(st.st_size), host_path);
}

bool HeldFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    // pread leaves the descriptor's file position alone, so reads at different offsets do not
    // disturb each other.
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before out was full, which counts as failure.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool HeldFile::MakePrivateProgram() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  // A mode belongs to the file, not to a name: with a second hard link, the change would also
  // reach the file under that other name.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return false;
  return ::fchmod(fd_, S_IRUSR | S_IXUSR) == 0;
}

void* HeldFile::LoadLibrary(std::string* error) const {
  // Through the descriptor, so the bytes that were checked are the bytes that load.
  const std::string path = "/proc/self/fd/" + std::to_string(fd_);
  void* handle = fd_ >= 0 ? ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!handle && error) {
    const char* text = ::dlerror();
    *error = text ? text : "the file is not open";
  }
  return handle;
}

SpawnResult HeldFile::Spawn(const std::vector<std::string>& arguments,
                            std::optional<std::filesystem::path> working_folder) const {
  SpawnRequest request{path_, arguments, std::move(working_folder)};
  // Names the open file as the program to start; path_ alone could by now lead to another one.
  request.program_descriptor = fd_;
  return SpawnProcess(request);
}

uint32_t MakePrivateFolder(const std::filesystem::path& host_path) {
  // The result is not looked at, because a parent that could not be made makes the mkdir below
  // fail with its own error.
  std::error_code ec;
  if (!host_path.parent_path().empty()) std::filesystem::create_directories(host_path.parent_path(), ec);
  // An existing entry is no failure yet; the checks below decide whether it is acceptable.
  if (::mkdir(host_path.c_str(), 0700) != 0 && errno != EEXIST) return Win32ErrorFromErrno(errno);
  // Checked and narrowed through one descriptor of the folder itself, so a link put in its place
  // is refused rather than followed.
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? kErrorAccessDenied : Win32ErrorFromErrno(errno);
  struct stat st {};
  uint32_t result = 0;
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
    result = kErrorAccessDenied;
  else if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0)
    result = Win32ErrorFromErrno(errno);
  ::close(fd);
  return result;
}

}  // namespace platform
