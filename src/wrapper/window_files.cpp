// Names and folders of the windows' downloaded pictures.
#include "src/wrapper/window_files.h"

#include <fmt/format.h>

#include "foundation/path_manager.h"
#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "platform/file_system.h"
#include "platform/win_path.h"

namespace {

// Turns text such as an app id into names for downloaded pictures and judges whether a download
// can be used. FileNamePart encodes the text byte by byte: IsPlain picks the bytes that stay,
// IsDeviceName spots names Windows reserves. CarouselFolder and AppIconFile put the result under
// the temporary folder PathManager gives. No state is kept between calls.
bool IsPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 open a device on Windows, with or without an extension.
bool IsDeviceName(std::string_view text) {
  // Cut at the first dot, so "nul.tar.gz" is judged as "nul"; without a dot the whole text is the
  // base.
  const std::string_view base = text.substr(0, text.find('.'));
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (platform::EqualsIgnoringAsciiCase(base, device)) return true;
  if (base.size() != 4 || base[3] < '0' || base[3] > '9') return false;
  for (const char* device : {"COM", "LPT"})
    if (platform::EqualsIgnoringAsciiCase(base.substr(0, 3), device)) return true;
  return false;
}

}  // namespace

std::u16string FileNamePart(std::string_view text) {
  // Cannot clash with an encoded text, where two hex digits follow every "%".
  if (text.empty()) return u"%";
  const bool device = IsDeviceName(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // "." and ".." would name folders, and Windows drops a trailing dot; "a.b" keeps its dot.
    const bool edge_dot = c == '.' && (i == 0 || i + 1 == text.size());
    // A "%" in the text is not plain and becomes "%25", which keeps different texts apart. For a
    // device name one encoded letter is enough: "con.txt" becomes "%63on.txt".
    if (IsPlain(c) && !edge_dot && !(device && i == 0)) {
      out.push_back(c);
    } else {
      // Without the cast a byte from 0x80 up could be negative and print a minus sign.
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return Utf8ToWide(out);
}

std::u16string CarouselFolder(uint64_t channel_id, std::string_view app_id) {
  const std::u16string name = app_id.empty() ? u"Velmora" : FileNamePart(app_id);
  return platform::JoinWindowsPath(PathManager::Instance().GetProductTempDir(TempDir::kInstallResources),
                                   Utf8ToWide(std::to_string(channel_id)) + u"_" + name);
}

std::optional<std::u16string> AppIconFile(std::string_view app_id) {
  const std::u16string folder = PathManager::Instance().GetProductTempDir(TempDir::kInstallResources);
  const std::u16string file = platform::JoinWindowsPath(folder, FileNamePart(app_id) + u".png");
  // The encoding keeps every separator out; the check keeps it that way should the folder change.
  const auto normal_folder = platform::NormalizeWindowsPath(folder);
  const auto normal_file = platform::NormalizeWindowsPath(file);
  if (!normal_folder || !normal_file) return std::nullopt;
  // Compares the parent folder of the normalized file with the normalized folder, so a name that
  // added or climbed a level is refused.
  const size_t cut = normal_file->rfind(u'\\');
  if (cut == std::u16string::npos || !platform::SameWindowsPath(normal_file->substr(0, cut), *normal_folder))
    return std::nullopt;
  return file;
}

bool DownloadLeftAFile(const HttpResponse& response, std::u16string_view file) {
  if (!response.Succeeded()) return false;
  const auto size = platform::GetFileSize(file);
  // A size that cannot be read counts as no file, just like a size of zero.
  return size && *size > 0;
}
