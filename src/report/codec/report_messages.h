// The records of an upload and of the report host's answer: an event inside a request package,
// carried encrypted in a socket request package; the socket response whose decrypted body is a
// reply packet that holds, under the key "detail", the response package with the verdict.
// Each record reads and writes every field; the required marks are the host's and the client's.
#pragma once

#include <cstdint>
#include <string_view>

#include "src/report/codec/tag_containers.h"
#include "src/report/codec/tag_record.h"

// One event. Tags without a known meaning are named by their tag and written empty or zero.
class EventRecord : public TagRecord {
 public:
  EventRecord() : TagRecord("event.EventRecord") {}
  int Write(TagWriter& writer) const override;
  int Read(TagReader& reader) override;

  TagBuffer tag0_text, tag1_text, tag2_text;
  TagBuffer event_code;                // 3, required
  int32_t tag4_value = 0;
  TagMap params{"string"};             // 5: keys and escaped values
  TagBuffer tag6_bytes;                // 6: always written empty, never read
  int64_t event_time = 0;              // 7, milliseconds since 1970, required
  bool tag8_flag = true;               // 8, written as a char
  int16_t tag9_value = 1;
  TagBuffer tag10_text;
};

// The plain body of one upload, written bare.
class RequestPackage : public TagRecord {
 public:
  RequestPackage() : TagRecord("common.RequestPackage") {}
  int Write(TagWriter& writer) const override;
  int Read(TagReader& reader) override;

  int32_t version = 0;                 // 0: the client writes 2
  TagBuffer app_key;                   // 1
  TagBuffer tag2_text;                 // 2
  TagBuffer sdk_version;               // 3: "1.1.2.3"
  TagList events{"event.EventRecord"};  // 4: each element a complete struct field of tag 0
  TagBuffer tag5_text;
  TagMap tag6_map{"string"};
  TagBuffer tag7_text, tag8_text, tag9_text;
  TagBuffer platform;                  // 10: "win"
};

// The frame body sent on the socket: the header entries and the encrypted body.
class SocketRequestPackage : public TagRecord {
 public:
  SocketRequestPackage() : TagRecord("common.SocketRequestPackage") {}
  int Write(TagWriter& writer) const override;
  int Read(TagReader& reader) override;

  TagMap header{"string"};  // 0
  TagBuffer body;           // 1
};

// The frame body of the host's answer.
class SocketResponsePackage : public TagRecord {
 public:
  SocketResponsePackage() : TagRecord("common.SocketResponsePackage") {}
  int Write(TagWriter& writer) const override;
  int Read(TagReader& reader) override;

  int32_t tag0_value = 0;
  TagMap header{"string"};  // 1
  TagBuffer body;           // 2: the encrypted reply packet
  TagBuffer tag3_text;
};

// The answer's body once decrypted and decompressed: a 4-byte big-endian length, then the
// fields bare. Tag 7 holds a record whose map (tag 0) has byte values; "detail" among them.
class ReplyPacket : public TagRecord {
 public:
  ReplyPacket() : TagRecord("common.ReplyPacket") {}
  int Write(TagWriter& writer) const override;
  int Read(TagReader& reader) override;

  // Reads the length and the fields, then the data map out of tag 7.
  static int Decode(ReplyPacket& packet, const char* bytes, int64_t length);
  // The length, the fields and tag 7 made from the data map: what the host sends.
  int Encode(TagWriter& writer);

  uint32_t length = 0;
  int16_t tag1_value = 2;   // required
  int8_t tag2_value = 0;
  int32_t tag3_value = 0;
  int32_t tag4_value = 0;   // required
  TagBuffer tag5_text;      // required
  TagBuffer tag6_text;      // required
  TagBuffer data_bytes;     // 7, required
  int32_t tag8_value = 0;
  TagMap tag9_map{"string"};
  TagMap tag10_map{"string"};
  TagMap data{"list<char>"};  // decoded from tag 7
};

// The host's verdict on one upload.
class ResponsePackage : public TagRecord {
 public:
  ResponsePackage() : TagRecord("common.ResponsePackage") {}
  int Write(TagWriter& writer) const override;
  int Read(TagReader& reader) override;

  int32_t result = 0;  // -1: the host refused the event
  TagBuffer message;   // 1
  int64_t tag2_value = 0;
  TagBuffer tag3_text;
};

// Entry i of a map read with TagReader::ReadMap (entries kept encoded) as plain key and value.
int DecodeMapEntry(const TagMap& map, int32_t i, TagBuffer& key, TagBuffer& value);
