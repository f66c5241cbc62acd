// Field by field, in ascending tag order, the records of an upload and of its answer.
#include "src/report/codec/report_messages.h"

#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_reader.h"
#include "src/report/codec/tag_writer.h"

// Stops a write or read at its first failing field, with that field's status.
#define TAG_TRY(expr)                                   \
  do {                                                  \
    if (const int tag_rc_ = (expr); tag_rc_ != kTagOk)  \
      return tag_rc_;                                   \
  } while (0)

// Turns the upload and answer records into tagged fields and back, stopping at the first field
// that fails and returning its status. A record's Write and Read go through the same tags in
// ascending order, so a field added to one needs its place in the other. The socket packages carry
// their body as plain bytes and neither encrypt nor decrypt it. ReplyPacket has a second layer:
// Decode and Encode wrap its Read and Write with the four-byte length and convert between the data
// map and the bytes of tag 7.
int EventRecord::Write(TagWriter& w) const {
  TAG_TRY(w.WriteString(tag0_text.view(), 0));
  TAG_TRY(w.WriteString(tag1_text.view(), 1));
  TAG_TRY(w.WriteString(tag2_text.view(), 2));
  TAG_TRY(w.WriteString(event_code.view(), 3));
  TAG_TRY(w.WriteInt32(tag4_value, 4));
  TAG_TRY(w.WriteMap(params, 5));
  TAG_TRY(w.WriteSimpleList(tag6_bytes.view(), 6));
  TAG_TRY(w.WriteInt64(event_time, 7));
  TAG_TRY(w.WriteChar(tag8_flag ? 1 : 0, 8));
  TAG_TRY(w.WriteShort(tag9_value, 9));
  return w.WriteString(tag10_text.view(), 10);
}

// A failure part of the way leaves the fields before it already filled. Where a call takes a third
// argument, it is the required mark: of the strings, event_code alone must be present.
int EventRecord::Read(TagReader& r) {
  TAG_TRY(r.ReadString(tag0_text, 0, false));
  TAG_TRY(r.ReadString(tag1_text, 1, false));
  TAG_TRY(r.ReadString(tag2_text, 2, false));
  TAG_TRY(r.ReadString(event_code, 3, true));
  TAG_TRY(r.ReadInt32(tag4_value, 4, false));
  TAG_TRY(r.ReadMap(params, 5, false));
  TAG_TRY(r.ReadInt64(event_time, 7));  // tag 6 is passed over on the way
  // The member is a bool and ReadChar fills an int8_t, so the value passes through a local that
  // starts from the present flag. Any nonzero char counts as true.
  int8_t flag = tag8_flag ? 1 : 0;
  TAG_TRY(r.ReadChar(flag, 8));
  tag8_flag = flag != 0;
  TAG_TRY(r.ReadShort(tag9_value, 9, false));
  return r.ReadString(tag10_text, 10, false);
}

int RequestPackage::Write(TagWriter& w) const {
  TAG_TRY(w.WriteInt32(version, 0));
  TAG_TRY(w.WriteString(app_key.view(), 1));
  TAG_TRY(w.WriteString(tag2_text.view(), 2));
  TAG_TRY(w.WriteString(sdk_version.view(), 3));
  TAG_TRY(w.WriteList(events, 4));
  TAG_TRY(w.WriteString(tag5_text.view(), 5));
  TAG_TRY(w.WriteMap(tag6_map, 6));
  TAG_TRY(w.WriteString(tag7_text.view(), 7));
  TAG_TRY(w.WriteString(tag8_text.view(), 8));
  TAG_TRY(w.WriteString(tag9_text.view(), 9));
  return w.WriteString(platform.view(), 10);
}

// Tags 0 to 3 are marked required; the texts and the map from tag 5 on may be absent.
int RequestPackage::Read(TagReader& r) {
  TAG_TRY(r.ReadInt32(version, 0, true));
  TAG_TRY(r.ReadString(app_key, 1, true));
  TAG_TRY(r.ReadString(tag2_text, 2, true));
  TAG_TRY(r.ReadString(sdk_version, 3, true));
  TAG_TRY(r.ReadList(events, 4));
  TAG_TRY(r.ReadString(tag5_text, 5, false));
  TAG_TRY(r.ReadMap(tag6_map, 6, false));
  TAG_TRY(r.ReadString(tag7_text, 7, false));
  TAG_TRY(r.ReadString(tag8_text, 8, false));
  TAG_TRY(r.ReadString(tag9_text, 9, false));
  return r.ReadString(platform, 10, false);
}

// The body has to be encrypted already when this is called.
int SocketRequestPackage::Write(TagWriter& w) const {
  TAG_TRY(w.WriteMap(header, 0));
  return w.WriteSimpleList(body.view(), 1);
}

// The body comes out as it was sent, still encrypted.
int SocketRequestPackage::Read(TagReader& r) {
  TAG_TRY(r.ReadMap(header, 0, true));
  return r.ReadSimpleList(body, 1);
}

int SocketResponsePackage::Write(TagWriter& w) const {
  TAG_TRY(w.WriteInt32(tag0_value, 0));
  TAG_TRY(w.WriteMap(header, 1));
  TAG_TRY(w.WriteSimpleList(body.view(), 2));
  return w.WriteString(tag3_text.view(), 3);
}

// Header and body sit one tag higher than in the request, at 1 and 2, because tag 0 holds a
// number.
int SocketResponsePackage::Read(TagReader& r) {
  TAG_TRY(r.ReadInt32(tag0_value, 0, true));
  TAG_TRY(r.ReadMap(header, 1, true));
  TAG_TRY(r.ReadSimpleList(body, 2));
  return r.ReadString(tag3_text, 3, false);
}

// Tags start at 1. Tag 7 is taken from data_bytes, not from the data map, and length is not
// written, so a direct call sends whatever data_bytes last held; Encode brings both up to date.
int ReplyPacket::Write(TagWriter& w) const {
  TAG_TRY(w.WriteShort(tag1_value, 1));
  TAG_TRY(w.WriteChar(tag2_value, 2));
  TAG_TRY(w.WriteInt32(tag3_value, 3));
  TAG_TRY(w.WriteInt32(tag4_value, 4));
  TAG_TRY(w.WriteString(tag5_text.view(), 5));
  TAG_TRY(w.WriteString(tag6_text.view(), 6));
  TAG_TRY(w.WriteSimpleList(data_bytes.view(), 7));
  TAG_TRY(w.WriteInt32(tag8_value, 8));
  TAG_TRY(w.WriteMap(tag9_map, 9));
  return w.WriteMap(tag10_map, 10);
}

// Fills data_bytes but leaves the data map alone; Decode unpacks it afterwards.
int ReplyPacket::Read(TagReader& r) {
  TAG_TRY(r.ReadShort(tag1_value, 1, true));
  TAG_TRY(r.ReadChar(tag2_value, 2));
  TAG_TRY(r.ReadInt32(tag3_value, 3, false));
  TAG_TRY(r.ReadInt32(tag4_value, 4, true));
  TAG_TRY(r.ReadString(tag5_text, 5, true));
  TAG_TRY(r.ReadString(tag6_text, 6, true));
  TAG_TRY(r.ReadSimpleList(data_bytes, 7));
  TAG_TRY(r.ReadInt32(tag8_value, 8, false));
  TAG_TRY(r.ReadMap(tag9_map, 9, false));
  return r.ReadMap(tag10_map, 10, false);
}

// A null pointer or fewer than four bytes is a decode error. On a later failure the packet may be
// partly filled.
int ReplyPacket::Decode(ReplyPacket& packet, const char* bytes, int64_t length) {
  if (!bytes || length < 4) return kTagDecodeError;
  const auto* head = reinterpret_cast<const unsigned char*>(bytes);
  // Big-endian, read through unsigned char so that bytes above 7F do not turn negative: 00 00 01
  // 2C gives 300.
  packet.length = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
  TagReader reader;
  // The field reader gets the bytes after the four-byte head, its size taken from the argument and
  // not from the head.
  TAG_TRY(reader.SetBuffer(bytes + 4, length - 4));
  TAG_TRY(packet.Read(reader));
  TagReader data;
  TAG_TRY(data.SetBuffer(packet.data_bytes.data(), packet.data_bytes.length()));
  // Drops entries of an earlier decode, so a reused packet does not mix two answers.
  packet.data.Clear();
  return data.ReadBytesMap(packet.data, 0);
}

// Not const, since it renews data_bytes and length. The map must be packed into data_bytes before
// Write copies them into tag 7.
int ReplyPacket::Encode(TagWriter& writer) {
  TagWriter data_writer;
  TAG_TRY(data_writer.WriteBytesMap(data, 0));
  TAG_TRY(data_bytes.Assign(data_writer.data(), data_writer.length()));
  // The fields go to a writer of their own because the length in front of them is known only once
  // they are done. It counts its own four bytes: 296 bytes of fields give 300, sent as 00 00 01
  // 2C.
  TagWriter fields;
  TAG_TRY(Write(fields));
  length = fields.length() + 4;
  const char head[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                        static_cast<char>(length >> 8), static_cast<char>(length)};
  TAG_TRY(writer.AppendRaw(head, 4));
  return writer.AppendRaw(fields.bytes());
}

int ResponsePackage::Write(TagWriter& w) const {
  TAG_TRY(w.WriteInt32(result, 0));
  TAG_TRY(w.WriteString(message.view(), 1));
  TAG_TRY(w.WriteInt64(tag2_value, 2));
  return w.WriteString(tag3_text.view(), 3);
}

// Result, message and the text at tag 3 are marked required, so an answer without one of them
// fails to read.
int ResponsePackage::Read(TagReader& r) {
  TAG_TRY(r.ReadInt32(result, 0, true));
  TAG_TRY(r.ReadString(message, 1, true));
  TAG_TRY(r.ReadInt64(tag2_value, 2));
  return r.ReadString(tag3_text, 3, true);
}

// Key and value are each kept as an encoded field, the key under tag 0 and the value under tag 1,
// so each gets its own reader. When the value fails to read, key has already been filled.
int DecodeMapEntry(const TagMap& map, int32_t i, TagBuffer& key, TagBuffer& value) {
  const auto encoded_key = map.keys().Element(i);
  const auto encoded_value = map.values().Element(i);
  if (!encoded_key || !encoded_value) return kTagDecodeError;
  TagReader key_reader(*encoded_key);
  TAG_TRY(key_reader.ReadString(key, 0, true));
  TagReader value_reader(*encoded_value);
  return value_reader.ReadString(value, 1, true);
}
