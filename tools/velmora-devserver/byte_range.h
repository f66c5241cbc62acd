// The Range header of a request for one file: a single byte range, as the downloaders send it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace devserver {

struct ByteRange {
  uint64_t first = 0;
  uint64_t length = 0;
};

enum class RangeAnswer {
  kWhole,          // no range, or one the server may ignore (several ranges, another unit)
  kPartial,        // 206 with the range
  kNotSatisfiable  // 416
};

// "bytes=a-b", "bytes=a-", "bytes=-n" against a body of size bytes.
RangeAnswer ResolveRange(std::string_view header, uint64_t size, ByteRange& range);

}  // namespace devserver
