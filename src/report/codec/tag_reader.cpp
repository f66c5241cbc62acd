// Field readers of the tag/type codec, and the skipping that lets a reader pass fields it does
// not know.
#include "src/report/codec/tag_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_record.h"

namespace {

// Counts the levels a skip or a struct read is inside; deeper than the bound is a decode error.
class NestingGuard {
 public:
  // Holds a reference to the reader's own counter, so nested SkipField calls add up, and the
  // destructor takes the level off again on every return path.
  explicit NestingGuard(int& depth) : depth_(depth) { ++depth_; }
  ~NestingGuard() { --depth_; }
  bool too_deep() const { return depth_ > kTagMaxNesting; }

 private:
  int& depth_;
};

}  // namespace

namespace TagCodec {

// The wanted tag is compared before its head is consumed, so a miss leaves the position before the
// higher tag. With fields 0 and 2 present, asking for 1 skips field 0 and fails at 2, and a later
// read of 2 still succeeds. Fields must therefore be read in ascending tag order.
int SkipToTag(TagReader& reader, uint8_t tag) {
  while (true) {
    const int size = reader.ReadHead();
    if (size < 0) return kTagDecodeError;
    const uint8_t type = reader.head_type_;
    if (reader.head_tag_ == tag) return kTagOk;
    if (reader.head_tag_ > tag || type == kTagStructEnd) return reader.Fail("tag %d not found", tag);
    reader.position_ += static_cast<uint32_t>(size);
    if (const int rc = SkipField(reader, type); rc != kTagOk) return rc;
  }
}

// The type comes in as an argument because the reads of counts and inner heads below overwrite
// head_type_.
int SkipField(TagReader& reader, uint8_t type) {
  NestingGuard guard(reader.depth_);
  if (guard.too_deep()) return reader.Fail("nesting too deep, type: %d", type);
  uint64_t length = 0;
  int32_t count = 0;
  switch (type) {
    case kTagChar: return reader.Advance(1);
    case kTagShort: return reader.Advance(2);
    case kTagInt32:
    case kTagFour: return reader.Advance(4);
    case kTagInt64:
    case kTagEight: return reader.Advance(8);
    case kTagString1:
    case kTagString4:
      // The length prefix is one byte or four, and Advance then checks the length against what is
      // left.
      if (const int rc = reader.ReadBigEndian(type == kTagString1 ? 1 : 4, &length); rc != kTagOk) return rc;
      return reader.Advance(length);
    case kTagMap:
    case kTagList: {
      if (const int rc = reader.ReadInt32(count, 0, true); rc != kTagOk) return rc;
      // A map of 3 entries is 6 fields, a key and a value each. Every field has at least a head
      // byte, so a count above the remaining bytes is refused before the loop starts. The product
      // is taken in 64 bits so that doubling cannot overflow.
      const uint64_t fields = static_cast<uint64_t>(count) * (type == kTagMap ? 2 : 1);
      if (count < 0 || fields > reader.remaining())
        return reader.Fail("invalid size, type: %d, size: %d", type, count);
      for (uint64_t i = 0; i < fields; ++i)
        if (const int rc = reader.SkipWholeField(); rc != kTagOk) return rc;
      return kTagOk;
    }
    case kTagStructBegin: return reader.SkipToStructEnd();
    // Both types consist of the head alone, so there is no payload to pass.
    case kTagStructEnd:
    case kTagZero: return kTagOk;
    case kTagSimpleList: {
      // The payload is an element head, a count written as an integer field at tag 0, and the raw
      // bytes. For three bytes that is 00, then 00 03, then the data, which is passed in one step
      // instead of field by field.
      const int size = reader.ReadHead();
      if (size < 0) return kTagDecodeError;
      if (reader.head_type_ != kTagChar)
        return reader.Fail("skipField with invalid type, type value: %d, %d.", kTagSimpleList, reader.head_type_);
      reader.position_ += static_cast<uint32_t>(size);
      if (const int rc = reader.ReadInt32(count, 0, true); rc != kTagOk) return rc;
      if (count < 0) return reader.Fail("invalid size, type: %d, size: %d", type, count);
      return reader.Advance(static_cast<uint64_t>(count));
    }
    default: return reader.Fail("skipField with invalid type, type value:%d.", type);
  }
}

}  // namespace TagCodec

int TagReader::SetBuffer(const void* bytes, int64_t n) {
  if (n < 0) return kTagNoMemory;
  if (const int rc = buffer_.Assign(bytes, n); rc != kTagOk) return rc;
  // Only the position is reset. The nesting depth stays, and ReadStruct relies on that when it
  // sets the depth before calling this.
  position_ = 0;
  return kTagOk;
}

int TagReader::Fail(const char* format, ...) {
  char text[kTagErrorChars + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  error_ = text;
  return kTagDecodeError;
}

int TagReader::Advance(uint64_t n) {
  // Comparing with the remaining bytes before adding keeps the position at or below the length,
  // which remaining() needs because it subtracts unsigned values.
  if (n > remaining()) return Fail("buffer overflow when peekBuf, over %u.", length());
  position_ += static_cast<uint32_t>(n);
  return kTagOk;
}

int TagReader::PeekBuf(void* out, uint32_t n, uint32_t skip) {
  // The sum is taken in 64 bits, so a large skip and n cannot wrap round and pass the check.
  if (static_cast<uint64_t>(skip) + n > remaining()) return Fail("buffer overflow when peekBuf, over %u.", length());
  if (n > 0) std::memcpy(out, buffer_.data() + position_ + skip, n);
  return kTagOk;
}

int TagReader::ReadBigEndian(int width, uint64_t* value) {
  unsigned char bytes[8];
  if (const int rc = PeekBuf(bytes, static_cast<uint32_t>(width), 0); rc != kTagOk) return rc;
  uint64_t v = 0;
  // The first byte is the most significant: 01 2C becomes 1 * 256 + 44 = 300.
  for (int i = 0; i < width; ++i) v = (v << 8) | bytes[i];
  *value = v;
  position_ += static_cast<uint32_t>(width);
  return kTagOk;
}

int TagReader::ReadHead() {
  unsigned char first = 0;
  if (PeekBuf(&first, 1, 0) != kTagOk) return kTagDecodeError;
  head_type_ = first & 0x0F;
  head_tag_ = first >> 4;
  // A tag below 15 sits in the high four bits, so 36 is tag 3, type 6. The value 15 means that the
  // next byte holds the tag, so F6 14 is tag 20, type 6. The position does not move; callers add
  // the returned size once they accept the head.
  if (head_tag_ < 15) return 1;
  unsigned char tag = 0;
  if (PeekBuf(&tag, 1, 1) != kTagOk) return kTagDecodeError;
  head_tag_ = tag;
  return 2;
}

int TagReader::CheckRequired(uint8_t tag, bool required) {
  // For an optional field, any failure on the way to the tag counts as absent. The error text it
  // set remains, so error() has a meaning only after a status other than 0.
  if (TagCodec::SkipToTag(*this, tag) != kTagOk) {
    if (!required) return kTagAbsent;
    return Fail("require field not exist, tag: %d", tag);
  }
  // SkipToTag left this head unconsumed, so peeking it again gives its size and leaves its type in
  // head_type_ for the caller's type check.
  position_ += static_cast<uint32_t>(ReadHead());
  return kTagOk;
}

int TagReader::SkipWholeField() {
  const int size = ReadHead();
  if (size < 0) return kTagDecodeError;
  // Copied out because SkipField may read further heads into the same scratch fields.
  const uint8_t type = head_type_;
  position_ += static_cast<uint32_t>(size);
  return TagCodec::SkipField(*this, type);
}

int TagReader::SkipToStructEnd() {
  // Structs directly inside this one are counted here instead of by recursion. Begin, end, end
  // after the consumed begin takes the depth from 1 to 2, 1 and 0, and the loop stops there.
  int depth = 1;
  while (true) {
    const int size = ReadHead();
    if (size < 0) return kTagDecodeError;
    const uint8_t type = head_type_;
    position_ += static_cast<uint32_t>(size);
    if (type == kTagStructBegin) {
      if (++depth > kTagMaxNesting) return Fail("nesting too deep, type: %d", type);
    } else if (type == kTagStructEnd) {
      if (--depth == 0) {
        // ReadStruct subtracts this size to find where the struct's content ends, as an end head
        // may take one byte or two.
        last_end_size_ = size;
        return kTagOk;
      }
    } else if (const int rc = TagCodec::SkipField(*this, type); rc != kTagOk) {
      return rc;
    }
  }
}

// Accepts the wanted width and each narrower one, because the writer stores a number in the
// smallest form that holds it. An absent optional field answers 0 and leaves *out untouched, which
// is how defaults survive.
int TagReader::ReadInteger(int64_t* out, uint8_t tag, bool required, uint8_t widest, const char* name) {
  const int rc = CheckRequired(tag, required);
  if (rc == kTagAbsent) return kTagOk;
  if (rc != kTagOk) return rc;
  const uint8_t type = head_type_;
  if (type == kTagZero) {
    *out = 0;
    return kTagOk;
  }
  // The integer type codes 0 to 3 rise with the width, so one comparison refuses both wider
  // integers and other kinds of field.
  if (type > widest) return Fail("read '%s' type mismatch, tag: %d, get type: %d.", name, tag, type);
  const int width = 1 << type;  // char 1, short 2, int32 4, int64 8
  uint64_t raw = 0;
  if (const int read = ReadBigEndian(width, &raw); read != kTagOk) return read;
  switch (width) {
    // The cast to the signed type of the same width restores the sign: a raw FF in one byte
    // becomes -1, not 255.
    case 1: *out = static_cast<int8_t>(raw); break;
    case 2: *out = static_cast<int16_t>(raw); break;
    case 4: *out = static_cast<int32_t>(raw); break;
    default: *out = static_cast<int64_t>(raw); break;
  }
  return kTagOk;
}

int TagReader::ReadChar(int8_t& out, uint8_t tag) {
  // Starts from the caller's value, so the assignment after the read puts the same value back when
  // the field is absent or fails.
  int64_t v = out;
  const int rc = ReadInteger(&v, tag, false, kTagChar, "Char");
  out = static_cast<int8_t>(v);
  return rc;
}

int TagReader::ReadShort(int16_t& out, uint8_t tag, bool required) {
  int64_t v = out;
  const int rc = ReadInteger(&v, tag, required, kTagShort, "Short");
  out = static_cast<int16_t>(v);
  return rc;
}

int TagReader::ReadInt32(int32_t& out, uint8_t tag, bool required) {
  int64_t v = out;
  const int rc = ReadInteger(&v, tag, required, kTagInt32, "Int32");
  out = static_cast<int32_t>(v);
  return rc;
}

int TagReader::ReadInt64(int64_t& out, uint8_t tag) { return ReadInteger(&out, tag, true, kTagInt64, "Int64"); }

int TagReader::ReadString(TagBuffer& out, uint8_t tag, bool required) {
  const int rc = CheckRequired(tag, required);
  if (rc == kTagAbsent) return kTagOk;
  if (rc != kTagOk) return rc;
  const uint8_t type = head_type_;
  uint64_t size = 0;
  if (type == kTagString1) {
    if (const int read = ReadBigEndian(1, &size); read != kTagOk) return read;
  } else if (type == kTagString4) {
    if (const int read = ReadBigEndian(4, &size); read != kTagOk) return read;
    // Checked ahead of the cast to int32_t in any later use and before any allocation; a one-byte
    // length cannot reach this bound.
    if (size > kTagMaxStringBytes) return Fail("invalid string size, tag: %d, size: %d", tag, static_cast<int>(size));
  } else {
    return Fail("read 'string' type mismatch, tag: %d, get type: %d.", tag, type);
  }
  // Without this check Assign would read past the end of the buffer. Since out is replaced only
  // afterwards, a cut-off string leaves its old contents.
  if (size > remaining()) return Fail("buffer overflow when peekBuf, over %u.", length());
  if (const int assign = out.Assign(buffer_.data() + position_, static_cast<int64_t>(size)); assign != kTagOk)
    return assign;
  position_ += static_cast<uint32_t>(size);
  return kTagOk;
}

int TagReader::ReadMapCount(uint8_t tag, int32_t* count) {
  // Relies on the type left by the CheckRequired call just before; the count read on the next line
  // overwrites it.
  if (head_type_ != kTagMap) return Fail("read 'map' type mismatch, tag: %d, get type: %d.", tag, head_type_);
  if (const int read = ReadInt32(*count, 0, true); read != kTagOk) return read;
  // Each entry takes at least two bytes (two heads).
  if (*count < 0 || static_cast<uint64_t>(*count) * 2 > remaining())
    return Fail("invalid map, tag: %d, size: %d", tag, *count);
  return kTagOk;
}

int TagReader::ReadMap(TagMap& map, uint8_t tag, bool required) {
  const int rc = CheckRequired(tag, required);
  if (rc == kTagAbsent) return kTagOk;
  if (rc != kTagOk) return rc;
  int32_t count = 0;
  if (const int read = ReadMapCount(tag, &count); read != kTagOk) return read;
  for (int32_t i = 0; i < count; ++i) {
    // The start positions are kept so that both fields can be copied whole. For "a" and "b" the
    // key is 06 01 61 and the value 16 01 62. Entries are added to what the map already holds, and
    // those added before a failure stay.
    const uint32_t key_start = position_;
    if (const int skip = SkipWholeField(); skip != kTagOk) return skip;
    const uint32_t value_start = position_;
    if (const int skip = SkipWholeField(); skip != kTagOk) return skip;
    const std::string_view all = buffer_.view();
    if (const int add = map.keys().Append(all.substr(key_start, value_start - key_start)); add != kTagOk) return add;
    if (const int add = map.values().Append(all.substr(value_start, position_ - value_start)); add != kTagOk)
      return add;
  }
  return kTagOk;
}

int TagReader::ReadBytesMap(TagMap& map, uint8_t tag) {
  const int rc = CheckRequired(tag, false);
  if (rc == kTagAbsent) return kTagOk;
  if (rc != kTagOk) return rc;
  int32_t count = 0;
  if (const int read = ReadMapCount(tag, &count); read != kTagOk) return read;
  for (int32_t i = 0; i < count; ++i) {
    TagBuffer key, value;
    // Here the heads are stripped, unlike in ReadMap, so the map ends up with plain bytes that
    // FindDetail can compare and WriteBytesMap can encode again.
    if (const int read = ReadString(key, 0, true); read != kTagOk) return read;
    if (const int read = ReadSimpleList(value, 1); read != kTagOk) return read;
    if (const int add = map.Add(key.view(), value.view()); add != kTagOk) return add;
  }
  return kTagOk;
}

int TagReader::ReadList(TagList& list, uint8_t tag) {
  if (const int rc = CheckRequired(tag, true); rc != kTagOk) return rc;
  // Kept for the error texts, since reading the count replaces head_type_.
  const uint8_t type = head_type_;
  if (type != kTagList) return Fail("read 'vector' type mismatch, tag: %d, get type: %d.", tag, type);
  int32_t count = 0;
  if (const int read = ReadInt32(count, 0, true); read != kTagOk) return read;
  // Each element takes at least its head byte.
  if (count < 0 || static_cast<uint64_t>(count) > remaining())
    return Fail("invalid size, tag: %d, type: %d, size: %d", tag, type, count);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t start = position_;
    // Skipping checks that the element is complete and finds its end, without decoding what is in
    // it.
    if (const int skip = SkipWholeField(); skip != kTagOk) return skip;
    if (const int add = list.Append(buffer_.view().substr(start, position_ - start)); add != kTagOk) return add;
  }
  return kTagOk;
}

int TagReader::ReadSimpleList(TagBuffer& out, uint8_t tag) {
  if (const int rc = CheckRequired(tag, true); rc != kTagOk) return rc;
  if (head_type_ != kTagSimpleList) return Fail("type mismatch, tag: %d, type: %d", tag, head_type_);
  const int size = ReadHead();
  if (size < 0) return kTagDecodeError;
  // Only lists of single bytes have this compact form, so the inner head must name the char type.
  if (head_type_ != kTagChar) return Fail("type mismatch, tag: %d, type: %d, %d", tag, kTagSimpleList, head_type_);
  position_ += static_cast<uint32_t>(size);
  int32_t count = 0;
  if (const int read = ReadInt32(count, 0, true); read != kTagOk) return read;
  if (count < 0) return Fail("invalid size, tag: %d, type: %d, %d, size: %d", tag, kTagSimpleList, kTagChar, count);
  // The bytes must all be there before the buffer is grown for them.
  if (static_cast<uint64_t>(count) > remaining()) return Fail("buffer overflow when peekBuf, over %u.", length());
  if (const int assign = out.Assign(buffer_.data() + position_, count); assign != kTagOk) return assign;
  position_ += static_cast<uint32_t>(count);
  return kTagOk;
}

int TagReader::ReadStruct(TagRecord& record) {
  if (const int rc = CheckRequired(0, true); rc != kTagOk) return rc;
  if (head_type_ != kTagStructBegin) return Fail("read 'struct' type mismatch, tag: %d, get type: %d.", 0, head_type_);
  const uint32_t start = position_;
  // The end is found first, and the content then goes to a reader of its own. The record cannot
  // read past its struct, and this reader already stands after it, whatever fields the record
  // leaves unread.
  if (const int rc = SkipToStructEnd(); rc != kTagOk) return rc;
  TagReader inner;
  // The new reader would otherwise start at depth 0, and structs nested through record.Read would
  // escape the nesting bound.
  inner.depth_ = depth_ + 1;
  if (inner.depth_ > kTagMaxNesting) return Fail("nesting too deep, type: %d", kTagStructBegin);
  // With content from byte 1 to 5 and a one-byte end head at 6, the position is 7 and the end is
  // 6, which leaves 5 bytes.
  const uint32_t end = position_ - static_cast<uint32_t>(last_end_size_);
  if (const int rc = inner.SetBuffer(buffer_.data() + start, end - start); rc != kTagOk) return rc;
  const int rc = record.Read(inner);
  // The inner reader is destroyed on return, so its error text has to be copied out.
  if (rc != kTagOk) error_ = inner.error_;
  return rc;
}
