// The records of an upload and of the host's answer, byte for byte where the client writes them
// and by their required fields where it reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "foundation/text_convert.h"
#include "src/report/codec/report_messages.h"
#include "src/report/codec/request_messages.h"
#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_reader.h"
#include "src/report/codec/tag_writer.h"
#include "src/report/request_packing.h"
#include "tests/src/report/support/report_client_setup.h"

namespace {

// The expected texts in these tests use upper-case digits, so the comparisons also rely on
// BytesToHex giving upper case.
std::string Hex(std::string_view bytes) { return BytesToHex(bytes.data(), bytes.size()); }

std::string HexOfText(std::string_view text) { return Hex(text); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(ReportMessages, RequestPackageOfOneEventIsWrittenByteForByte) {
  // The app key and the SDK version in the package come from this setup, so it has to run before
  // the package is built.
  testing_support::ConfigureReportClient();
  const auto package = BuildRequestPackage("code", {{"event_time", "1234567890123"}, {"k", "a=b"}});
  ASSERT_TRUE(package);
  // Each field opens with a byte holding the tag in its high half and the type in its low half.
  // "1610" is tag 1, type 6 (a string), then length 0x10, so the test key must have 16 characters.
  // "73" is tag 7, type 3, and the eight bytes after it are 1234567890123 with the high byte
  // first. The parameter value is already escaped here, so "a=b" counts 5 bytes.
  const std::string expected =
      "0002"                                              // 0: 2
      "1610" + HexOfText(testing_support::kTestAppKey) +  // 1: the app key
      "2600"                                              // 2: ""
      "3607" + HexOfText("1.1.2.3") +                     // 3: the SDK version
      "490001"                                            // 4: a list of one element
      "0A"                                                //    the event as a struct
      "060016002600"                                      //    0-2: ""
      "3604" + HexOfText("code") +                        //    3: the event code
      "4C"                                                //    4: 0
      "580002"                                            //    5: two parameters in key order
      "060A" + HexOfText("event_time") + "160D" + HexOfText("1234567890123") +
      "0601" + HexOfText("k") + "1605" + HexOfText("a%3Db") +
      "6D000C"                                            //    6: empty bytes
      "730000011F71FB04CB"                                //    7: the event time
      "8001"                                              //    8: true
      "9001"                                              //    9: 1
      "A600"                                              //    10: ""
      "0B"
      "5600"                                              // 5: ""
      "680C"                                              // 6: empty map
      "760086009600"                                      // 7-9: ""
      "A603" + HexOfText("win");                          // 10: the platform
  EXPECT_EQ(Hex(*SerializeRequestPackage(*package)), expected);
}

TEST(ReportMessages, ParameterValuesAreEscapedAndCutAtANul) {
  struct Case {
    std::string value;
    std::string sent;
  };
  // CR and LF each become one blank, so a line break turns into two. A percent sign passes through
  // unchanged, although the escapes themselves start with one. The row with the NUL gives its
  // length of 5, because a plain literal would already end at "ab".
  const Case cases[] = {
      {"a=b&c|d+e", "a%3Db%26c%7Cd%2Be"},
      {"one\r\ntwo", "one  two"},
      {"100%", "100%"},
      {std::string("ab\0cd", 5), "ab"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeParamValue(c.value), c.sent) << c.value;
}

TEST(ReportMessages, EventTimeComesFromItsParameterOrTheClock) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> params;
    int64_t want;  // -1: the current time
  };
  const Case cases[] = {
      {"thirteen digits", {{"event_time", "1714972089010"}}, 1714972089010},
      {"leading blanks", {{"event_time", "  42"}}, 42},
      {"digits then letters", {{"event_time", "123abc"}}, 123},
      {"letters only", {{"event_time", "abc"}}, -1},
      {"out of range", {{"event_time", "99999999999999999999"}}, -1},
      {"missing", {{"other", "1"}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock is read before and after the call, so a time taken from it must lie between the
    // two readings, and no tolerance is needed.
    const int64_t before = NowMs();
    // The number is read from the front: blanks are skipped and "123abc" gives 123. With no digits
    // at all, or with twenty nines, which exceed 64 bits, the clock is used.
    const int64_t got = GetEventTime(c.params);
    if (c.want >= 0) {
      EXPECT_EQ(got, c.want);
    } else {
      EXPECT_GE(got, before);
      EXPECT_LE(got, NowMs());
    }
  }
}

TEST(ReportMessages, SocketRequestHeaderKeepsTheHostsOrder) {
  // The wrapped key is longer than what the header takes: 200 characters go in and 172 are
  // expected back.
  const std::string wrapped(200, 'W');
  const auto package = BuildSocketRequestPackage("body", wrapped);
  ASSERT_TRUE(package);
  // This order is not sorted: in byte order TYPE_COMPRESS would come first. A header kept in a
  // sorted container would fail here.
  const char* order[] = {"sdk_platform", "encr_type", "version", "cmd", "phr_key", "vrp_version", "TYPE_COMPRESS"};
  TagWriter w;
  ASSERT_EQ(package->Write(w), kTagOk);
  // The package is written and read back, so the order is checked as it stands in the bytes and
  // not as it was in memory.
  SocketRequestPackage back;
  TagReader r(w.bytes());
  ASSERT_EQ(back.Read(r), kTagOk);
  // This has to be an ASSERT, because the loop below indexes both the header and the order array
  // up to 7.
  ASSERT_EQ(back.header.count(), 7);
  for (int32_t i = 0; i < 7; ++i) {
    TagBuffer key, value;
    ASSERT_EQ(DecodeMapEntry(back.header, i, key, value), kTagOk);
    EXPECT_EQ(key.str(), order[i]);
    if (key.str() == "phr_key") {
      EXPECT_EQ(value.str(), std::string(172, 'W'));
    }
  }
  EXPECT_EQ(back.body.str(), "body");
}

// The fields of a reply packet, each one optionally left out.
std::string ReplyFields(int skip_tag, std::string_view data_record) {
  TagWriter w;
  // The empty first entry makes the index equal to the tag.
  const std::function<void()> fields[] = {
      [] {},
      [&] { w.WriteShort(2, 1); },
      [&] { w.WriteChar(0, 2); },
      [&] { w.WriteInt32(0, 3); },
      [&] { w.WriteInt32(0, 4); },
      [&] { w.WriteString("", 5); },
      [&] { w.WriteString("", 6); },
      [&] { w.WriteSimpleList(data_record, 7); },
  };
  for (int tag = 1; tag <= 7; ++tag)
    if (tag != skip_tag) fields[tag]();
  // Four bytes come before the fields. They are zero here and Decode still accepts the packet, so
  // these tests do not pin down a meaning for them. The explicit count is needed because a literal
  // of NULs would give an empty string.
  return std::string("\0\0\0\0", 4) + std::string(w.bytes());
}

// Builds the bytes of a map at tag 0 with a single entry, the form in which field 7 of the reply
// carries its data.
std::string DataRecord(std::string_view key) {
  TagMap data("list<char>");
  data.Add(key, "value");
  TagWriter w;
  w.WriteBytesMap(data, 0);
  return std::string(w.bytes());
}

TEST(ReportMessages, ReplyPacketNeedsItsRequiredFieldsAndDetailKey) {
  for (int missing : {1, 4, 5, 6, 7}) {
    SCOPED_TRACE(missing);
    ReplyPacket packet;
    const std::string bytes = ReplyFields(missing, DataRecord("detail"));
    EXPECT_EQ(ReplyPacket::Decode(packet, bytes.data(), static_cast<int64_t>(bytes.size())), kTagDecodeError);
  }
  // Tags 2 and 3 may be absent, and the packet still decodes.
  for (int optional : {2, 3}) {
    ReplyPacket packet;
    const std::string bytes = ReplyFields(optional, DataRecord("detail"));
    EXPECT_EQ(ReplyPacket::Decode(packet, bytes.data(), static_cast<int64_t>(bytes.size())), kTagOk) << optional;
  }
  ReplyPacket with_detail, without_detail;
  const std::string good = ReplyFields(0, DataRecord("detail"));
  // The key differs from "detail" by one letter at the end, so a search by prefix would wrongly
  // find it. Decoding still succeeds: the missing key shows only when FindDetail is called.
  const std::string other = ReplyFields(0, DataRecord("details"));
  ASSERT_EQ(ReplyPacket::Decode(with_detail, good.data(), static_cast<int64_t>(good.size())), kTagOk);
  ASSERT_EQ(ReplyPacket::Decode(without_detail, other.data(), static_cast<int64_t>(other.size())), kTagOk);
  std::string_view detail;
  EXPECT_EQ(with_detail.data.FindDetail(&detail), kTagOk);
  EXPECT_EQ(detail, "value");
  EXPECT_EQ(without_detail.data.FindDetail(&detail), kTagNotFound);
  ReplyPacket short_packet;
  // Three bytes are fewer than the four in front of the fields, so this input ends before the
  // first field.
  EXPECT_EQ(ReplyPacket::Decode(short_packet, "\0\0\0", 3), kTagDecodeError);
}

TEST(ReportMessages, ResponsePackageNeedsEveryField) {
  // The index of each writer is the tag it writes, which lets the loop below leave out a field by
  // its tag.
  const std::function<void(TagWriter&)> fields[] = {
      [](TagWriter& w) { w.WriteInt32(-1, 0); },
      [](TagWriter& w) { w.WriteString("m", 1); },
      [](TagWriter& w) { w.WriteInt64(5, 2); },
      [](TagWriter& w) { w.WriteString("", 3); },
  };
  // The first round uses -1, which matches no tag, so all four fields are written and the read
  // must succeed.
  for (int missing = -1; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    TagWriter w;
    for (int tag = 0; tag < 4; ++tag)
      if (tag != missing) fields[tag](w);
    ResponsePackage response;
    TagReader r(w.bytes());
    EXPECT_EQ(response.Read(r), missing < 0 ? kTagOk : kTagDecodeError);
    if (missing < 0) {
      // A negative result must keep its sign on the way through the codec.
      EXPECT_EQ(response.result, -1);
    }
  }
}

}  // namespace
