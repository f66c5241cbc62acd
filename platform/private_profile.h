// The private-profile (ini file) calls, with Windows' reading rules. Writes replace the whole
// file through a temporary file and a rename under a lock shared by every process of the machine
// root, and re-read the file under that lock, so two writers never lose each other's keys and a
// killed writer never leaves a half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// GetPrivateProfileStringW(section, key, default, buffer of `buffer_chars`, file): the value of
// the first key of that name in the first section of that name (both without regard to case),
// without the blanks around it and without one pair of enclosing quotes; the default (without
// its trailing blanks) when the file, the section or the key is missing. The answer is cut to
// buffer_chars - 1 characters. A file that starts with the UTF-16LE byte-order mark is read as
// UTF-16, any other in the ANSI code page.
std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view default_value, size_t buffer_chars,
                                       std::u16string_view file);

// GetPrivateProfileIntW: the value's leading decimal number (a sign allowed); 0 when the value
// does not start with one, the default when the key is missing.
int32_t GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int32_t default_value,
                             std::u16string_view file);

// WritePrivateProfileStringW(section, key, value, file): replaces the key's line, or adds it
// at the end of its section, or adds the section at the end of the file (lines end in CR LF).
// Every other byte of the file stays as it was; a new file is written in the ANSI code page.
// False with the Win32 error in GetLastError() (3 when the folder is missing).
bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                               std::u16string_view file);

}  // namespace platform
