// Reading fields by tag: a reader moves forward only, skipping fields with lower tags that it
// does not know. Every count and length is checked against the bytes that remain before
// anything is allocated, and nesting is bounded, so no input can overrun, exhaust or recurse
// without end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/report/codec/tag_containers.h"

class TagRecord;
class TagReader;

namespace TagCodec {
// Moves over fields until the head at the position has the wanted tag (position before it).
int SkipToTag(TagReader& reader, uint8_t tag);
// Moves over one payload of the given type (its head already consumed).
int SkipField(TagReader& reader, uint8_t type);
}  // namespace TagCodec

class TagReader {
 public:
  TagReader() = default;
  explicit TagReader(std::string_view bytes) { SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }

  // Copies the bytes to decode; position 0.
  int SetBuffer(const void* bytes, int64_t n);

  int ReadChar(int8_t& out, uint8_t tag);  // always optional
  int ReadShort(int16_t& out, uint8_t tag, bool required);
  int ReadInt32(int32_t& out, uint8_t tag, bool required);
  int ReadInt64(int64_t& out, uint8_t tag);  // always required
  int ReadString(TagBuffer& out, uint8_t tag, bool required);
  // Appends each entry's key field and value field in their encoded form (head and payload).
  int ReadMap(TagMap& map, uint8_t tag, bool required);
  // Appends plain key bytes (strings at tag 0) and value bytes (simple lists at tag 1); an
  // absent map is not an error.
  int ReadBytesMap(TagMap& map, uint8_t tag);
  // Appends each element field in its encoded form; required.
  int ReadList(TagList& list, uint8_t tag);
  int ReadSimpleList(TagBuffer& out, uint8_t tag);  // required
  // A struct field at tag 0 (required), its content decoded by the record.
  int ReadStruct(TagRecord& record);

  // Peeks the head at the position into the scratch head: its size (1 or 2) or -3.
  int ReadHead();
  // Copies n bytes that start `skip` bytes after the position, without moving.
  int PeekBuf(void* out, uint32_t n, uint32_t skip);
  // Moves past the struct end that matches the struct begin just consumed.
  int SkipToStructEnd();
  // Finds the field and consumes its head: 0, -6 for an absent optional field, or -3.
  int CheckRequired(uint8_t tag, bool required);

  uint32_t position() const { return position_; }
  uint32_t length() const { return buffer_.length(); }
  uint32_t remaining() const { return buffer_.length() - position_; }
  std::string_view rest() const { return buffer_.view().substr(position_); }
  uint8_t head_type() const { return head_type_; }
  uint8_t head_tag() const { return head_tag_; }
  const std::string& error() const { return error_; }

  // Sets the error text (cut to 31 characters) and answers -3.
  int Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  friend int TagCodec::SkipToTag(TagReader&, uint8_t);
  friend int TagCodec::SkipField(TagReader&, uint8_t);

  int Advance(uint64_t n);
  int ReadBigEndian(int width, uint64_t* value);
  // After a map's head: its entry count, which must be at least 0 and fit the bytes left.
  int ReadMapCount(uint8_t tag, int32_t* count);
  int ReadInteger(int64_t* out, uint8_t tag, bool required, uint8_t widest, const char* name);
  // Consumes one whole field (head and payload); its bytes are [start, position).
  int SkipWholeField();
  int Enter();
  void Leave() { --depth_; }

  TagBuffer buffer_;
  uint32_t position_ = 0;
  std::string error_;
  uint8_t head_type_ = 0;
  uint8_t head_tag_ = 0;
  int depth_ = 0;
  int last_end_size_ = 1;  // size of the struct-end head SkipToStructEnd stopped after
};
