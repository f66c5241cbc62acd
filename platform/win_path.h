// Windows paths (drive letter, backslashes) and their place on the host.
// X:\a\b lives at <machine root>/drives/X/a/b; Z: is the host's "/".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "C:\a\..\b" -> "C:\b": separators made backslashes, "." and ".." resolved with ".." clamped at
// the drive root, the drive letter upper-cased, the "\\?\" prefix dropped, no trailing backslash
// but on the root ("C:\"). A relative path is taken against the current directory. Empty for a
// path Windows would not place on a drive (UNC, "C:" alone with no root, empty).
std::optional<std::u16string> NormalizeWindowsPath(std::u16string_view path);

// True for a path that names its drive and starts at the drive's root ("C:\a", "\\?\C:\a"): the
// only kind that does not depend on a current folder or drive.
bool IsDriveAbsolutePath(std::u16string_view path);

// The host path for a Windows path. Each existing component is matched without regard to
// (ASCII) case, as on NTFS; missing ones are used as given. On every drive but Z: the folders on
// the way must stay inside the machine root: a symbolic link among them that leads out gives
// nullopt.
std::optional<std::filesystem::path> ToHostPath(std::u16string_view path);

// The Windows path of a host path: below a drive folder of the machine root it is on that
// drive, anywhere else on Z:.
std::u16string ToWindowsPath(const std::filesystem::path& host);

// Joins a Windows path and a relative part with one backslash.
std::u16string JoinWindowsPath(std::u16string_view base, std::u16string_view part);

// Case-insensitive comparison of two Windows paths after normalisation.
bool SameWindowsPath(std::u16string_view a, std::u16string_view b);

}  // namespace platform
