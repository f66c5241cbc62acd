// The shell's folder lookup by CSIDL number (SHGetFolderPath), over the sandbox machine's
// known folders.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr int32_t kCsidlDesktop = 0x0000;
inline constexpr int32_t kCsidlPrograms = 0x0002;
inline constexpr int32_t kCsidlStartup = 0x0007;
inline constexpr int32_t kCsidlDesktopDirectory = 0x0010;
inline constexpr int32_t kCsidlCommonPrograms = 0x0017;
inline constexpr int32_t kCsidlCommonDesktopDirectory = 0x0019;
inline constexpr int32_t kCsidlAppData = 0x001A;
inline constexpr int32_t kCsidlLocalAppData = 0x001C;
inline constexpr int32_t kCsidlCommonAppData = 0x0023;
inline constexpr int32_t kCsidlWindows = 0x0024;
inline constexpr int32_t kCsidlSystem = 0x0025;
inline constexpr int32_t kCsidlProgramFiles = 0x0026;
inline constexpr int32_t kCsidlProfile = 0x0028;
inline constexpr int32_t kCsidlProgramFilesX86 = 0x002A;
// Or-ed into the number: make the folder when it is missing.
inline constexpr int32_t kCsidlFlagCreate = 0x8000;

// The folder's Windows path (no trailing backslash), made first with kCsidlFlagCreate.
// ERROR_INVALID_PARAMETER for a number this machine has no folder for.
uint32_t ShellFolderPath(int32_t csidl, std::u16string* path);

}  // namespace platform
