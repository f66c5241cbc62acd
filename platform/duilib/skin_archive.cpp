// Skin entries through libzip.
#include "platform/duilib/skin_archive.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/duilib/paint_manager.h"
#include "platform/unicode.h"
#include "platform/win_path.h"

namespace DuiLib {

// Fetches a skin entry as a string of bytes, from the zip in memory or from a file. ReadSkinFile
// chooses by the set-up's resource type: every type but UILIB_FILE goes to the zip. The archive is
// opened anew for each read, and an entry that cannot be read at its full stated size gives
// nullopt, not a partial result.
std::optional<std::string> ReadZipEntry(std::string_view zip_bytes, std::string_view name) {
  if (zip_bytes.empty()) return std::nullopt;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zip_bytes.data(), zip_bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    // The archive takes over the source only when opening succeeds, so it is freed here and not
    // after that.
    zip_source_free(source);
    return std::nullopt;
  }
  // Closes the archive on every return below.
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, zip_discard);
  const std::string entry(name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
  zip_file_t* file = zip_fopen(archive, entry.c_str(), 0);
  if (!file) return std::nullopt;
  std::string out(st.size, '\0');
  const zip_int64_t got = zip_fread(file, out.data(), out.size());
  zip_fclose(file);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return std::nullopt;
  return out;
}

std::optional<std::string> ReadSkinFile(std::string_view name) {
  if (CPaintManagerUI::GetResourceType() != UILIB_RESOURCETYPE::UILIB_FILE) {
    const auto zip = CPaintManagerUI::GetResourceZip();
    return ReadZipEntry(std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()), name);
  }
  // Joined without a separator, so the folder has to end in one.
  std::u16string path = CPaintManagerUI::GetResourcePath() + platform::Utf8ToUtf16(name);
  for (char16_t& c : path)
    if (c == u'/') c = u'\\';
  const auto host = platform::ToHostPath(path);
  if (!host) return std::nullopt;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace DuiLib
