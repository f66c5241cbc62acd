// CSIDL numbers mapped onto the known folders of the machine root.
#include "platform/shell_folder.h"

#include <optional>
#include <system_error>

#include "platform/known_folders.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace platform {
namespace {

// Translates a folder number without its flags into a known folder, from which ShellFolderPath
// gets the Windows path and, if asked, makes the directory on the host. Both desktop numbers lead
// to the same folder, and a number not listed gives nothing.
std::optional<KnownFolder> FolderOf(int32_t csidl) {
  switch (csidl) {
    case kCsidlDesktop:
    case kCsidlDesktopDirectory: return KnownFolder::kDesktop;
    case kCsidlPrograms: return KnownFolder::kPrograms;
    case kCsidlStartup: return KnownFolder::kStartup;
    case kCsidlCommonPrograms: return KnownFolder::kCommonPrograms;
    case kCsidlCommonDesktopDirectory: return KnownFolder::kCommonDesktop;
    case kCsidlAppData: return KnownFolder::kRoamingAppData;
    case kCsidlLocalAppData: return KnownFolder::kLocalAppData;
    case kCsidlCommonAppData: return KnownFolder::kProgramData;
    case kCsidlWindows: return KnownFolder::kWindows;
    case kCsidlSystem: return KnownFolder::kSystem;
    case kCsidlProgramFiles: return KnownFolder::kProgramFiles;
    case kCsidlProfile: return KnownFolder::kUserProfile;
    case kCsidlProgramFilesX86: return KnownFolder::kProgramFilesX86;
    default: return std::nullopt;
  }
}

}  // namespace

uint32_t ShellFolderPath(int32_t csidl, std::u16string* path) {
  // The low byte is the folder number, the bits above it are flags: 0x801A is folder 0x1A with the
  // create flag 0x8000.
  const std::optional<KnownFolder> folder = FolderOf(csidl & 0xFF);
  if (!folder) return kErrorInvalidParameter;
  *path = KnownFolderPath(*folder);
  // Without the flag the path is returned whether or not the folder exists. From here on *path is
  // already set, so it keeps its value even when a later step fails.
  if (!(csidl & kCsidlFlagCreate)) return kErrorSuccess;
  const std::optional<std::filesystem::path> host = ToHostPath(*path);
  if (!host) return kErrorPathNotFound;
  std::error_code ec;
  // A folder that already exists is not an error for create_directories, so repeated calls
  // succeed.
  std::filesystem::create_directories(*host, ec);
  return ec ? Win32ErrorFromErrno(ec.value()) : kErrorSuccess;
}

}  // namespace platform
