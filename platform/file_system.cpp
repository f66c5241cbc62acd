// The Windows-path file calls over the host's file system. Link-refusing folder creation goes one
// level at a time through directory descriptors opened without following links, so no folder on
// the way can be swapped for a link between the check and the use.
#include "platform/file_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/host_file.h"
#include "platform/machine_root.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace platform {
namespace {

// Carries out file calls on Windows paths: each path is turned into a host path by ToHostPath, the
// work is done through std::filesystem, POSIX calls or HostFile, and host errors come back as
// Win32 codes. A path that has no host form counts as absent in the queries and fails the other
// calls. Fd owns the directory descriptors that CreateFolders holds while it walks down a drive.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The swap leaves the old descriptor in the source, whose destructor then closes it.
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
  // Reached when the entry is a real folder or could not be examined; err was taken before fstatat
  // could overwrite errno.
  return Win32ErrorFromErrno(err);
}

EntryKind KindOf(const std::filesystem::file_status& status) {
  switch (status.type()) {
    case std::filesystem::file_type::not_found:
    // A status call that fails can yield type none, so an entry that cannot be examined is
    // reported as absent.
    case std::filesystem::file_type::none: return EntryKind::kNone;
    case std::filesystem::file_type::regular: return EntryKind::kFile;
    case std::filesystem::file_type::directory: return EntryKind::kFolder;
    case std::filesystem::file_type::symlink: return EntryKind::kLink;
    default: return EntryKind::kOther;
  }
}

uint32_t ErrorOf(const std::error_code& ec) { return ec ? Win32ErrorFromErrno(ec.value()) : kErrorSuccess; }

}  // namespace

// Looks at the entry itself, so a link is kLink even when its target is missing.
EntryKind GetEntryKind(std::u16string_view path) {
  const auto host = ToHostPath(path);
  std::error_code ec;
  return host ? KindOf(std::filesystem::symlink_status(*host, ec)) : EntryKind::kNone;
}

// Follows links: a dangling one gives kNone, so PathExists is false for it while EntryExists is
// true.
EntryKind GetResolvedKind(std::u16string_view path) {
  const auto host = ToHostPath(path);
  std::error_code ec;
  return host ? KindOf(std::filesystem::status(*host, ec)) : EntryKind::kNone;
}

bool PathExists(std::u16string_view path) { return GetResolvedKind(path) != EntryKind::kNone; }
bool EntryExists(std::u16string_view path) { return GetEntryKind(path) != EntryKind::kNone; }
bool IsFolder(std::u16string_view path) { return GetResolvedKind(path) == EntryKind::kFolder; }
bool IsFile(std::u16string_view path) { return GetResolvedKind(path) == EntryKind::kFile; }

std::optional<uint64_t> GetFileSize(std::u16string_view path) {
  const auto host = ToHostPath(path);
  std::error_code ec;
  // Links are followed, so a link to a file gives the file's size; a folder gives an empty result.
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(*host, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(size);
}

uint32_t DeleteFile(std::u16string_view path) {
  const auto host = ToHostPath(path);
  if (!host) return kErrorPathNotFound;
  std::error_code ec;
  // remove takes files, links themselves and empty folders. It returns false without an error when
  // nothing was there, which is answered as file not found.
  if (std::filesystem::remove(*host, ec)) return kErrorSuccess;
  return ec ? ErrorOf(ec) : kErrorFileNotFound;
}

uint32_t DeleteTree(std::u16string_view path) {
  const auto host = ToHostPath(path);
  if (!host) return kErrorPathNotFound;
  std::error_code ec;
  // A path that does not exist is no error here, unlike in DeleteFile.
  std::filesystem::remove_all(*host, ec);
  return ErrorOf(ec);
}

uint32_t CreateDirectory(std::u16string_view path) {
  const auto host = ToHostPath(path);
  if (!host) return kErrorPathNotFound;
  if (::mkdir(host->c_str(), 0777) == 0) return kErrorSuccess;
  if (errno == EEXIST) return kErrorAlreadyExists;
  // Only the last level is made: a missing parent, or one that is not a folder, is a path error.
  if (errno == ENOENT || errno == ENOTDIR) return kErrorPathNotFound;
  return Win32ErrorFromErrno(errno);
}

uint32_t EnsureFolder(std::u16string_view path) {
  const auto host = ToHostPath(path);
  if (!host) return kErrorPathNotFound;
  std::error_code ec;
  std::filesystem::create_directories(*host, ec);
  std::error_code kind_ec;
  // The outcome is judged by what stands at the path afterwards, so a folder that existed already,
  // or a link to one, is success.
  if (std::filesystem::is_directory(*host, kind_ec)) return kErrorSuccess;
  return ec ? ErrorOf(ec) : kErrorDirectory;
}

uint32_t CreateFolders(std::u16string_view path) {
  const auto normal = NormalizeWindowsPath(path);
  const auto host = ToHostPath(path);
  if (!normal || !host) return kErrorPathNotFound;
  std::error_code ec;
  // Paths on Z take the plain way, which passes through links; the level-by-level walk below is
  // for the other drive letters.
  if ((*normal)[0] == u'Z') {
    std::filesystem::create_directories(*host, ec);
    if (ec) return Win32ErrorFromErrno(ec.value());
    return std::filesystem::is_directory(*host, ec) ? 0 : kErrorDirectory;
  }
  const std::filesystem::path drive = MachineRoot() / "drives" / std::string(1, static_cast<char>((*normal)[0]));
  std::filesystem::create_directories(drive, ec);
  // Opened without O_NOFOLLOW: links are refused only for the levels below the drive's folder.
  Fd dir(::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Win32ErrorFromErrno(errno);
  for (const auto& part : host->lexically_relative(drive)) {
    // The relative path is "." when the drive's own folder was asked for, and then nothing is left
    // to make.
    if (part == ".") continue;
    // An existing entry is accepted whatever its type, because the openat that follows lets only a
    // real folder through.
    if (::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return Win32ErrorFromErrno(errno);
    Fd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return ErrorOfEntering(dir.get(), part.c_str(), errno);
    // Each level is made relative to the descriptor of the one above: for a/b, a is made in the
    // drive's folder and entered, then b is made inside a. The parent's descriptor is closed when
    // next goes out of scope.
    dir = std::move(next);
  }
  return 0;
}

std::optional<std::u16string> CreateUniqueFolder(std::u16string_view parent, std::u16string_view prefix) {
  const auto host = ToHostPath(JoinWindowsPath(parent, prefix));
  if (!host) return std::nullopt;
  // mkdtemp overwrites the six X's in place, so pattern holds the real name afterwards and is what
  // gets converted back.
  std::string pattern = host->string() + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return std::nullopt;  // made with mode 0700
  return ToWindowsPath(pattern);
}

uint32_t RestrictToOwner(std::u16string_view path) {
  const auto host = ToHostPath(path);
  if (!host) return kErrorPathNotFound;
  std::error_code ec;
  // Replaces the permission bits as a whole with 0700, so group and others lose all access.
  std::filesystem::permissions(*host, std::filesystem::perms::owner_all, ec);
  return ErrorOf(ec);
}

std::optional<std::vector<FolderEntry>> ListFolder(std::u16string_view path) {
  const auto host = ToHostPath(path);
  if (!host) return std::nullopt;
  std::error_code ec;
  std::filesystem::directory_iterator it(*host, ec);
  if (ec) return std::nullopt;
  std::vector<FolderEntry> entries;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    // Kept apart from ec, so that one entry whose kind cannot be read does not fail the listing.
    std::error_code kind_ec;
    entries.push_back({Utf8ToUtf16(it->path().filename().string()), KindOf(it->symlink_status(kind_ec))});
  }
  // A failed increment also ends the loop, so ec is checked here to avoid returning a partial list
  // as complete.
  if (ec) return std::nullopt;
  return entries;
}

uint32_t CopyFileWithin(std::u16string_view from, std::u16string_view to, uint64_t limit, uint64_t* bytes) {
  *bytes = 0;
  const auto source = ToHostPath(from);
  const auto target = ToHostPath(to);
  if (!source || !target) return kErrorPathNotFound;
  // Checks the entry itself, so a dangling link at the target also counts as existing.
  if (EntryExists(to)) return kErrorFileExists;
  HostFile in = HostFile::OpenRead(*source);
  if (!in.valid()) return GetLastError();
  const int64_t size = in.Length();
  if (size < 0) return kErrorGenFailure;
  // Checked before the target is opened, so a file over the limit leaves nothing behind, and
  // *bytes tells its real size.
  if (static_cast<uint64_t>(size) > limit) {
    *bytes = static_cast<uint64_t>(size);
    return kErrorFileTooLarge;
  }
  HostFile out = HostFile::OpenReadWrite(*target, /*create=*/true);
  if (!out.valid()) return GetLastError();
  // Holds 1 MiB at most: a file of 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB. For an empty file
  // the loop is skipped and the target is still created.
  std::string buffer(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)), '\0');
  int64_t done = 0;
  uint32_t error = kErrorSuccess;
  while (done < size) {
    // Bounded by the size taken at the start, so bytes appended to the source meanwhile are not
    // copied and the limit holds.
    const auto want = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(buffer.size())));
    const int64_t n = in.ReadAt(done, buffer.data(), want);
    if (n <= 0 || out.WriteAt(done, buffer.data(), static_cast<size_t>(n)) != n) {
      error = n == 0 ? kErrorSuccess : GetLastError();  // a file that shrank meanwhile is copied as it is
      break;
    }
    done += n;
  }
  // Runs after a failure too, setting the target to the same length that *bytes reports.
  out.SetLength(done);
  *bytes = static_cast<uint64_t>(done);
  return error;
}

}  // namespace platform
