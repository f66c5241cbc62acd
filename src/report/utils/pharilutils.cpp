// Text and path helpers of the reporting client, over the foundation's converters and the
// platform's folders.
#include "src/report/utils/pharilutils.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "foundation/module_info.h"
#include "foundation/text_convert.h"
#include "platform/shell_folder.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace utils {
namespace {

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// "C:" alone names the drive's current folder, which always exists; the machine's drives have
// theirs at the root.
std::optional<std::filesystem::path> HostFolder(std::u16string path) {
  // CreateFolderChain passes "C:" as its first level; it is looked up as "C:\".
  if (path.size() == 2 && path[1] == u':') path += u'\\';
  return platform::ToHostPath(path);
}

bool IsExistingFolder(const std::u16string& path) {
  const auto host = HostFolder(path);
  std::error_code ec;
  return host && std::filesystem::is_directory(*host, ec);
}

// Makes one level only, so the folder above must exist. A folder that someone else created in the
// meantime counts as success; a plain file of that name does not.
bool MakeFolder(const std::u16string& path) {
  const auto host = HostFolder(path);
  if (!host) return false;
  std::error_code ec;
  std::filesystem::create_directory(*host, ec);
  return !ec && std::filesystem::is_directory(*host, ec);
}

}  // namespace

Utf8String::Utf8String(std::string text) { *this = std::move(text); }

Utf8String& Utf8String::operator=(std::string text) {
  // The check comes before any member changes, so a throw leaves both the text and its length as
  // they were. The constructor goes through here too.
  if (!IsValid(text)) throw std::invalid_argument("Invalid UTF-8 string\n");
  length_ = CountCodePoints(text);
  text_ = std::move(text);
  return *this;
}

void Utf8String::Assign(const char* text) { *this = std::string(text ? text : ""); }

bool Utf8String::IsValid(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t follow = 0;
    // Narrowed below for the lead bytes whose first continuation byte has a smaller range; further
    // continuation bytes may take the full range.
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead <= 0x7F) {
      follow = 0;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
      follow = 1;
    } else if (lead == 0xE0) {
      // Below A0 the sequence would be an overlong form of a code point that fits in two bytes.
      follow = 2, low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      follow = 2;
    } else if (lead == 0xED) {
      // ED followed by A0 or more would encode a UTF-16 surrogate.
      follow = 2, high = 0x9F;
    } else if (lead == 0xF0) {
      // Below 90 the sequence would be an overlong form of a code point that fits in three bytes.
      follow = 3, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      follow = 3;
    } else if (lead == 0xF4) {
      // F4 followed by 90 or more would lie beyond U+10FFFF.
      follow = 3, high = 0x8F;
    } else {
      return false;
    }
    // Catches a sequence cut off by the end of the text: E2 82 needs two following bytes but has
    // one. i is below the size here, so the subtraction cannot wrap.
    if (text.size() - i - 1 < follow) return false;
    for (size_t k = 1; k <= follow; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(c)) return false;
      if (k == 1 && (c < low || c > high)) return false;
    }
    i += follow + 1;
  }
  return true;
}

// Jumps from lead byte to lead byte without looking at what lies between, so the count is
// meaningful only for text that passed IsValid. Characters of 1, 2 and 3 bytes in a 6-byte text
// count as 3.
int64_t Utf8String::CountCodePoints(std::string_view text) {
  int64_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if ((lead & 0xF8) == 0xF0) i += 4;
    else if ((lead & 0xF0) == 0xE0) i += 3;
    else if ((lead & 0xE0) == 0xC0) i += 2;
    else i += 1;
    ++count;
  }
  return count;
}

std::string ToUtf8(const std::string& text) {
  if (text.empty() || Utf8String::IsValid(text)) return text;
  // Only this repair path stops at the first NUL; valid text was returned above with its inner
  // NULs.
  const std::string_view up_to_nul(text.c_str());
  std::string converted = ::WideToUtf8(AnsiToWide(up_to_nul));
  // An empty result counts as a failed conversion and leads to the fixed text below.
  if (!converted.empty() && Utf8String::IsValid(converted)) return converted;
  return "Invalid UTF-8 String";
}

void MergeParams(std::map<std::string, std::string>& target, const std::map<std::string, std::string>& source,
                 bool convert) {
  // Only values are repaired; keys are copied as they are, even when convert is set.
  for (const auto& [key, value] : source) target[key] = convert ? ToUtf8(value) : value;
}

std::u16string Utf8ToWide(const char* utf8, int64_t length) {
  if (!utf8) return {};
  // A length of zero or more is taken as given, inner NULs included, so it must not exceed the
  // buffer.
  const size_t n = length < 0 ? std::strlen(utf8) : static_cast<size_t>(length);
  return ::Utf8ToWide(std::string_view(utf8, n));
}

std::u16string Utf8ToWide(std::string_view utf8) { return ::Utf8ToWide(utf8); }

std::string WideToUtf8(const char16_t* wide, int64_t length) {
  if (!wide) return {};
  return ::WideToUtf8(length < 0 ? std::u16string_view(wide) : std::u16string_view(wide, static_cast<size_t>(length)));
}

std::string WideToUtf8(std::u16string_view wide) { return ::WideToUtf8(wide); }

std::u16string GetAppDataFolder() {
  std::u16string folder;
  if (platform::ShellFolderPath(platform::kCsidlAppData | platform::kCsidlFlagCreate, &folder) !=
      platform::kErrorSuccess)
    return {};
  if (!IsExistingFolder(folder)) CreateFolderChain(folder);
  return folder;
}

// "C:/a//b" becomes "C:\a\b". A doubled backslash at the start shrinks to one as well, so network
// paths do not keep their form.
void ToBackslashes(std::u16string& path) {
  std::u16string out;
  out.reserve(path.size());
  for (char16_t c : path) {
    if (c == u'/') c = u'\\';
    if (c == u'\\' && !out.empty() && out.back() == u'\\') continue;
    out.push_back(c);
  }
  path = std::move(out);
}

void NormalizePath(std::u16string& path) {
  ToBackslashes(path);
  // An empty path becomes a single backslash.
  if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
}

bool CreateFolderChain(std::u16string_view path) {
  std::u16string work(path);
  ToBackslashes(work);
  const size_t first = work.find(u'\\');
  // A path without any backslash is refused too, so a bare name such as "logs" gives false.
  if (first == std::u16string::npos || first < 2) return false;
  // The trailing backslash gives the last level an end for the loop to find. "C:/a/b" is walked as
  // "C:", "C:\a" and "C:\a\b", parents before children because each step makes one level. Levels
  // already made stay when a later one fails.
  NormalizePath(work);
  for (size_t at = work.find(u'\\'); at != std::u16string::npos; at = work.find(u'\\', at + 1)) {
    const std::u16string level = work.substr(0, at);
    if (!IsExistingFolder(level) && !MakeFolder(level)) return false;
  }
  return true;
}

bool CreateParentFolders(std::u16string_view file_path) {
  std::u16string work(file_path);
  ToBackslashes(work);
  const size_t last = work.rfind(u'\\');
  // Without a backslash there is no folder part to make.
  if (last == std::u16string::npos) return false;
  return CreateFolderChain(work.substr(0, last));
}

std::u16string GetExeFileName() { return GetOwnExeName(); }

}  // namespace utils
