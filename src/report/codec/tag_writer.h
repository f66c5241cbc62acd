// Writing fields: integers narrowed to the smallest width that holds them, big-endian; strings
// with a one- or four-byte length; maps, simple byte lists and nested structs.
#pragma once

#include <cstdint>
#include <string_view>

#include "src/report/codec/tag_containers.h"

class TagRecord;

class TagWriter {
 public:
  int WriteHead(uint8_t type, uint8_t tag);
  int WriteChar(int8_t value, uint8_t tag);
  int WriteShort(int16_t value, uint8_t tag);
  int WriteInt32(int32_t value, uint8_t tag);
  int WriteInt64(int64_t value, uint8_t tag);
  int WriteString(const void* bytes, int64_t n, uint8_t tag);
  int WriteString(std::string_view bytes, uint8_t tag) {
    return WriteString(bytes.data(), static_cast<int64_t>(bytes.size()), tag);
  }
  // A length without a head: one byte below 256, else four.
  int WriteLength(uint32_t n);
  // Plain keys and values, both written as strings (tags 0 and 1), in the map's order.
  int WriteMap(const TagMap& map, uint8_t tag);
  // Plain string keys (tag 0) and byte values written as simple lists (tag 1): the data map of
  // the report host's reply.
  int WriteBytesMap(const TagMap& map, uint8_t tag);
  int WriteSimpleList(const void* bytes, int64_t n, uint8_t tag);
  int WriteSimpleList(std::string_view bytes, uint8_t tag) {
    return WriteSimpleList(bytes.data(), static_cast<int64_t>(bytes.size()), tag);
  }
  // The record as a struct field at tag 0: 0A, its fields, 0B.
  int WriteStruct(const TagRecord& record);
  // A list field: the head, the count, then each stored element's bytes unchanged.
  int WriteList(const TagList& list, uint8_t tag);

  int AppendRaw(const void* bytes, int64_t n) { return buffer_.Append(bytes, n); }
  int AppendRaw(std::string_view bytes) { return AppendRaw(bytes.data(), static_cast<int64_t>(bytes.size())); }

  const char* data() const { return buffer_.data(); }
  uint32_t length() const { return buffer_.length(); }
  std::string_view bytes() const { return buffer_.view(); }

 private:
  int WriteBigEndian(uint64_t value, int width);
  int WriteMapEntries(const TagMap& map, uint8_t tag, bool values_as_lists);

  TagBuffer buffer_;
};
