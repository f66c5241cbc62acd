// Field writers of the tag/type codec.
#include "src/report/codec/tag_writer.h"

#include <limits>

#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_record.h"

// Encodes fields by appending a head and then a payload to one growing buffer. Integers pass down
// from the widest writer to the narrowest that can hold the value, while strings, maps and lists
// build on the same head and integer writers. Nothing is sorted here, so callers must write fields
// in ascending tag order for the reader to find them. A failed call may leave part of a field in
// the buffer.
int TagWriter::WriteBigEndian(uint64_t value, int width) {
  char bytes[8];
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
  return buffer_.Append(bytes, width);
}

int TagWriter::WriteHead(uint8_t type, uint8_t tag) {
  // Tag 3 with type 6 gives the single byte 36. The value 15 in the high bits announces a second
  // byte, so tag 15 itself already needs the long form, and tag 20 gives F6 14.
  if (tag < 15) {
    const char head = static_cast<char>((tag << 4) | (type & 0x0F));
    return buffer_.Append(&head, 1);
  }
  const char head[2] = {static_cast<char>(0xF0 | (type & 0x0F)), static_cast<char>(tag)};
  return buffer_.Append(head, 2);
}

int TagWriter::WriteChar(int8_t value, uint8_t tag) {
  // Zero is a head without payload, and the wider writers reach this too: an int64 of 0 takes one
  // byte for tags below 15.
  if (value == 0) return WriteHead(kTagZero, tag);
  if (const int rc = WriteHead(kTagChar, tag); rc != kTagOk) return rc;
  const char byte = static_cast<char>(value);
  return buffer_.Append(&byte, 1);
}

int TagWriter::WriteShort(int16_t value, uint8_t tag) {
  // At tag 1, 300 stays a short and becomes 11 01 2C, while 5 goes on to WriteChar and becomes 10
  // 05.
  if (value >= -128 && value <= 127) return WriteChar(static_cast<int8_t>(value), tag);
  if (const int rc = WriteHead(kTagShort, tag); rc != kTagOk) return rc;
  return WriteBigEndian(static_cast<uint16_t>(value), 2);
}

int TagWriter::WriteInt32(int32_t value, uint8_t tag) {
  if (value >= -32768 && value <= 32767) return WriteShort(static_cast<int16_t>(value), tag);
  if (const int rc = WriteHead(kTagInt32, tag); rc != kTagOk) return rc;
  return WriteBigEndian(static_cast<uint32_t>(value), 4);
}

int TagWriter::WriteInt64(int64_t value, uint8_t tag) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return WriteInt32(static_cast<int32_t>(value), tag);
  if (const int rc = WriteHead(kTagInt64, tag); rc != kTagOk) return rc;
  return WriteBigEndian(static_cast<uint64_t>(value), 8);
}

int TagWriter::WriteLength(uint32_t n) { return n < 256 ? WriteBigEndian(n, 1) : WriteBigEndian(n, 4); }

int TagWriter::WriteString(const void* bytes, int64_t n, uint8_t tag) {
  if (n < 0 || (n > 0 && !bytes) || n > std::numeric_limits<uint32_t>::max()) return kTagNoMemory;
  // This test must agree with the one in WriteLength, because the type tells the reader whether
  // the length takes one byte or four.
  if (const int rc = WriteHead(n < 256 ? kTagString1 : kTagString4, tag); rc != kTagOk) return rc;
  if (const int rc = WriteLength(static_cast<uint32_t>(n)); rc != kTagOk) return rc;
  return buffer_.Append(bytes, n);
}

int TagWriter::WriteMapEntries(const TagMap& map, uint8_t tag, bool values_as_lists) {
  if (const int rc = WriteHead(kTagMap, tag); rc != kTagOk) return rc;
  if (const int rc = WriteInt32(map.count(), 0); rc != kTagOk) return rc;
  for (int32_t i = 0; i < map.count(); ++i) {
    const std::string_view key = *map.keys().Element(i);
    // A key whose value could not be added is written with an empty value, so the entries still
    // match the count.
    const std::string_view value = map.values().Element(i).value_or(std::string_view());
    if (const int rc = WriteString(key, 0); rc != kTagOk) return rc;
    const int rc = values_as_lists ? WriteSimpleList(value, 1) : WriteString(value, 1);
    if (rc != kTagOk) return rc;
  }
  return kTagOk;
}

int TagWriter::WriteMap(const TagMap& map, uint8_t tag) { return WriteMapEntries(map, tag, false); }

int TagWriter::WriteBytesMap(const TagMap& map, uint8_t tag) { return WriteMapEntries(map, tag, true); }

int TagWriter::WriteSimpleList(const void* bytes, int64_t n, uint8_t tag) {
  if (n < 0 || (n > 0 && !bytes) || n > std::numeric_limits<int32_t>::max()) return kTagNoMemory;
  if (const int rc = WriteHead(kTagSimpleList, tag); rc != kTagOk) return rc;
  // Gives the element type once for all the bytes, in place of a head before each one.
  if (const int rc = WriteHead(kTagChar, 0); rc != kTagOk) return rc;
  if (const int rc = WriteInt32(static_cast<int32_t>(n), 0); rc != kTagOk) return rc;
  return buffer_.Append(bytes, n);
}

int TagWriter::WriteStruct(const TagRecord& record) {
  // The record writes into a separate buffer, so if one of its fields fails, nothing of the struct
  // reaches this one.
  TagWriter inner;
  if (const int rc = record.Write(inner); rc != kTagOk) return rc;
  if (const int rc = WriteHead(kTagStructBegin, 0); rc != kTagOk) return rc;
  if (const int rc = AppendRaw(inner.bytes()); rc != kTagOk) return rc;
  return WriteHead(kTagStructEnd, 0);
}

int TagWriter::WriteList(const TagList& list, uint8_t tag) {
  if (const int rc = WriteHead(kTagList, tag); rc != kTagOk) return rc;
  if (const int rc = WriteInt32(list.count(), 0); rc != kTagOk) return rc;
  // Elements are copied as they are, so each must already be a complete encoded field, such as the
  // output of WriteStruct.
  for (int32_t i = 0; i < list.count(); ++i)
    if (const int rc = AppendRaw(*list.Element(i)); rc != kTagOk) return rc;
  return kTagOk;
}
