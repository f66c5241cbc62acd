// The reporting client's own text and path helpers: strictly checked UTF-8 texts, the repair of
// texts that arrive in the ANSI code page, parameter merging, and the folders of its files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace utils {

// A byte text that always holds valid UTF-8 (by IsValid below), with its length in code points.
// An assignment of invalid bytes raises std::invalid_argument("Invalid UTF-8 string\n") and
// keeps the previous text.
class Utf8String {
 public:
  Utf8String() = default;
  explicit Utf8String(std::string text);
  Utf8String& operator=(std::string text);
  // From a NUL-terminated text.
  void Assign(const char* text);

  const std::string& str() const { return text_; }
  int64_t Length() const { return length_; }

  // The lead-byte table of well-formed UTF-8, except that C0 and C1 are accepted as lead bytes
  // (the host's reader takes them too).
  static bool IsValid(std::string_view text);
  // Code points counted by lead bytes.
  static int64_t CountCodePoints(std::string_view text);

 private:
  std::string text_;
  int64_t length_ = 0;
};

// Valid UTF-8 is returned as it is; other bytes (up to their first NUL) are read in the ANSI
// code page; what still fails becomes "Invalid UTF-8 String".
std::string ToUtf8(const std::string& text);

// Copies every source entry into the target (overwriting), through ToUtf8 when `convert`.
void MergeParams(std::map<std::string, std::string>& target, const std::map<std::string, std::string>& source,
                 bool convert);

// Code page 65001 conversions; a negative length means up to the first NUL.
std::u16string Utf8ToWide(const char* utf8, int64_t length = -1);
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(const char16_t* wide, int64_t length = -1);
std::string WideToUtf8(std::u16string_view wide);

// The user's roaming application-data folder, made when missing; empty when there is none.
std::u16string GetAppDataFolder();

// Slashes become backslashes and every run of backslashes one backslash.
void ToBackslashes(std::u16string& path);
// ToBackslashes and a trailing backslash.
void NormalizePath(std::u16string& path);
// Makes every missing level of a drive-rooted or relative folder path; false for a path whose
// first backslash stands at index 0 or 1 ("\a", "a\b") and when a level cannot be made.
bool CreateFolderChain(std::u16string_view path);
// CreateFolderChain of the folder above a file.
bool CreateParentFolders(std::u16string_view file_path);

// The running program's file name, without its folder.
std::u16string GetExeFileName();

}  // namespace utils
