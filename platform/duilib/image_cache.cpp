// Decoded pictures, shared by every window of the process.
#include "platform/duilib/image_cache.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/duilib/skin_archive.h"
#include "platform/unicode.h"
#include "platform/win_path.h"

namespace DuiLib {
namespace {

// Loads PNG pictures by name and shares the decoded surfaces. LoadImage treats names in two ways:
// a Windows path is checked on disk at each call, while other names are read from the skin once
// and kept until ForgetSkinImages. The cache owns one reference to each surface and a caller gets
// another, so a picture in use survives its removal from the cache. Failed decodes are stored as
// null images. One mutex guards it all and stays held during reading and decoding.
struct Entry {
  cairo_surface_t* image = nullptr;
  std::filesystem::file_time_type time{};
  uintmax_t size = 0;
};

struct Reader {
  std::string_view bytes;
  size_t at = 0;
};

cairo_status_t ReadChunk(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  // Gives the whole chunk or an error, never a part. The subtraction cannot wrap, as the position
  // moves only after this check: with 10 bytes, position 8 and a request for 4, the 2 left are too
  // few.
  if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(r->bytes.data() + r->at, length, data);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* Decode(std::string_view png) {
  Reader reader{png};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(ReadChunk, &reader);
  // On failure cairo returns a surface in an error state, not null. Turning it into null lets the
  // rest of the code test just the pointer.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  return image;
}

bool IsWindowsPath(std::u16string_view name) { return name.size() > 2 && name[1] == u':'; }

std::mutex g_mutex;
// Never deleted, so no destructor runs on it at process exit. The transparent comparison lets find
// take a string view without building a string.
auto* const g_cache = new std::map<std::u16string, Entry, std::less<>>();

}  // namespace

void ForgetSkinImages() {
  std::lock_guard lock(g_mutex);
  // Clears pictures loaded from Windows paths as well; those are read again when next asked for.
  for (auto& [name, entry] : *g_cache)
    if (entry.image) cairo_surface_destroy(entry.image);
  g_cache->clear();
}

cairo_surface_t* LoadImage(std::u16string_view name) {
  if (name.empty()) return nullptr;
  std::lock_guard lock(g_mutex);
  auto* const cache = g_cache;
  auto it = cache->find(name);

  if (IsWindowsPath(name)) {
    const auto host = platform::ToHostPath(name);
    std::error_code ec;
    if (!host || !std::filesystem::is_regular_file(*host, ec)) return nullptr;
    const auto time = std::filesystem::last_write_time(*host, ec);
    const auto size = std::filesystem::file_size(*host, ec);
    // Time and size must both match, or the file is decoded again. An unchanged file that failed
    // to decode answers null here without another read.
    if (it != cache->end() && it->second.time == time && it->second.size == size)
      return it->second.image ? cairo_surface_reference(it->second.image) : nullptr;
    std::string bytes;
    if (FILE* f = fopen(host->c_str(), "rb")) {
      char buffer[65536];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
      fclose(f);
    }
    Entry entry{Decode(bytes), time, size};
    if (it != cache->end()) {
      // Drops only the cache's own reference to the old picture; callers that still hold one keep
      // a valid surface.
      if (it->second.image) cairo_surface_destroy(it->second.image);
      it->second = entry;
    } else {
      it = cache->emplace(std::u16string(name), entry).first;
    }
    return entry.image ? cairo_surface_reference(entry.image) : nullptr;
  }

  if (it == cache->end()) {
    // A missing skin file is cached as null too, so it is not looked for again until
    // ForgetSkinImages.
    const auto bytes = ReadSkinFile(platform::Utf16ToUtf8(name));
    it = cache->emplace(std::u16string(name), Entry{bytes ? Decode(*bytes) : nullptr}).first;
  }
  return it->second.image ? cairo_surface_reference(it->second.image) : nullptr;
}

}  // namespace DuiLib
