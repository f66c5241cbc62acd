// The index file "<target name>.sliceindex": the 29-byte magic, then one compact JSON object
// that records the plan and how far each slice got, so an interrupted download resumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slicedl {

inline constexpr std::string_view kIndexMagic = "SLICEDL:SLICE-INDEX-FILE(2.0)";

struct IndexSlice {
  int32_t index = 0;
  int64_t begin = 0;
  int64_t end = -1;       // -1: open end
  int64_t capacity = 0;   // bytes already in the temporary file
};

struct IndexRecord {
  std::string content_md5;
  int64_t file_size = 0;
  std::string redirect_url;
  std::vector<IndexSlice> slices;
  std::string target_tmp_file_path;
  int64_t update_time = 0;  // seconds since 1970 UTC
  std::string url;
  // The server's validators of the file, recorded so that a file changed since cannot be resumed
  // into a mix; written after "url" only when the server gave them.
  std::string validator_etag;
  std::string validator_last_modified;
};

// Magic plus compact JSON, keys in ascending byte order.
std::string SerializeIndex(const IndexRecord& record);

enum class IndexParse { kOk, kBadMagic, kBadJson };

// Reads the text after the magic up to the end or the first zero byte. Every key must be there
// with its JSON type (a missing "slices" is an empty list, a missing validator an empty one);
// `error` gets the reason otherwise.
IndexParse ParseIndex(std::string_view bytes, IndexRecord& record, std::string& error);

// True when the slices are a plan this downloader could have made for `file_size` bytes: in
// order, gapless and non-overlapping from byte 0 to the last, each capacity within its slice;
// or the one open-ended slice from 0. Anything else (an empty list too) is not resumed.
bool IsSoundLayout(const std::vector<IndexSlice>& slices, int64_t file_size);

}  // namespace slicedl
