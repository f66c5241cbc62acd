// Downloader file utilities over the platform's Windows-path mapping.
#include "slicedl/file_util.h"

#include <system_error>

#include "platform/host_file.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace slicedl {

std::u16string Utf8ToWide(const std::string& utf8) {
  return platform::Utf8ToUtf16(std::string_view(utf8.c_str()));
}

std::string WideToUtf8(const std::u16string& wide) {
  return platform::Utf16ToUtf8(std::u16string_view(wide.c_str()));
}

std::optional<std::filesystem::path> HostPath(const std::string& windows_path) {
  if (windows_path.empty()) return std::nullopt;
  return platform::ToHostPath(Utf8ToWide(windows_path));
}

std::string GetDirectory(const std::string& path) {
  const size_t pos = path.rfind('\\');
  // "C:\dl\a.bin" gives "C:\dl", without the trailing backslash.
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return true;
  const auto host = HostPath(path);
  if (!host) return false;
  std::error_code ec;
  std::filesystem::create_directories(*host, ec);
  // Saved before the next call reuses ec, so the caller can still read the cause as the last Win32
  // error.
  if (ec) platform::SetLastError(platform::Win32ErrorFromErrno(ec.value()));
  // The answer comes from the disk, not from create_directories, whose false also means that
  // nothing had to be created; a folder that already exists therefore counts as success.
  return std::filesystem::is_directory(*host, ec);
}

FILE* OpenFile(const std::string& path, const std::string& mode) {
  if (path.empty() || mode.empty()) return nullptr;
  const auto host = HostPath(path);
  if (!host) return nullptr;
  return std::fopen(host->c_str(), mode.c_str());
}

bool CreateFixedSizeFile(const std::string& path, int64_t length) {
  // Refused before any folder or file is created, so a bad length leaves nothing on disk.
  if (length < 0) return false;
  const std::string dir = GetDirectory(path);
  // The folders come first because opening creates only the file itself; a bare file name has no
  // folder part and skips this.
  if (!dir.empty() && !CreateDirectories(dir)) return false;
  const auto host = HostPath(path);
  if (!host) return false;
  platform::HostFile file = platform::HostFile::OpenReadWrite(*host, /*create=*/true);
  return file.valid() && file.SetLength(length);
}

bool NormalizeTargetFilePath(const std::string& in, std::string& out) {
  std::string path = in;
  // Separators are unified before the name is cut off, so "C:/dl/a.bin" yields the name "a.bin".
  // Otherwise the whole text would count as the name and fail on its slashes.
  for (char& c : path)
    if (c == '/') c = '\\';
  const size_t pos = path.rfind('\\');
  const std::string name = pos == std::string::npos ? path : path.substr(pos + 1);
  // A path ending in a separator has an empty name and is refused, as are "." and "..", which name
  // folders. The check covers the name alone, so the colon of a drive prefix passes.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\"*/:<>?\\|") != std::string::npos) return false;
  const auto full = platform::NormalizeWindowsPath(Utf8ToWide(path));
  if (!full) return false;
  out = WideToUtf8(*full);
  return true;
}

}  // namespace slicedl
