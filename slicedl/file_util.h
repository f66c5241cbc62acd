// Path and file helpers of the downloader. Paths are UTF-8 Windows paths; each file call maps
// its path onto the host with platform::ToHostPath.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace slicedl {

// Both take the text up to its first zero character.
std::u16string Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::u16string& wide);

// The host path of a UTF-8 Windows path; empty when the path has no place on a drive.
std::optional<std::filesystem::path> HostPath(const std::string& windows_path);

// The part before the last backslash (a forward slash does not count); empty without one.
std::string GetDirectory(const std::string& path);

// True when every folder of the path exists afterwards; an empty path succeeds.
bool CreateDirectories(const std::string& path);

// fopen of the mapped path; null for an empty path or mode, or on failure.
FILE* OpenFile(const std::string& path, const std::string& mode);

// Creates the file when missing (folders first) and sets its length; bytes below the length
// stay. A symbolic link or a folder in its place is refused.
bool CreateFixedSizeFile(const std::string& path, int64_t length);

// Accepts a path whose file name is not empty and holds none of " * / : < > ? \ |, made
// absolute and with backslashes; `out` is set only when accepted.
bool NormalizeTargetFilePath(const std::string& in, std::string& out);

}  // namespace slicedl
