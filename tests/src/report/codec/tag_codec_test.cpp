// The tag/type codec: its bytes as the host reads them, its readers' rules for optional and
// required fields, skipping of unknown fields, and the refusal of any input that announces more
// than it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "foundation/text_convert.h"
#include "src/report/codec/report_messages.h"
#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_reader.h"
#include "src/report/codec/tag_writer.h"

// The largest single allocation since the last reset, to show that a decoder never sizes a
// buffer by what an input announces.
namespace {
// Constant initialization makes the counter usable before any dynamic initializer allocates. It is
// atomic because operator new may be called from several threads, and it only grows until a test
// stores 0.
std::atomic<size_t> g_largest_allocation{0};
}

// The replacements pair malloc with free; the compiler cannot see that they belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  size_t seen = g_largest_allocation.load();
  // A failed exchange puts the current maximum into seen, so the loop ends once this size is
  // stored or another thread has recorded one at least as large.
  while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
  }
  // malloc(0) may return null, which would look like a failure here, so a request for 0 bytes asks
  // for 1.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete must end in free, because the blocks come from malloc. The library's
// default array forms forward to these operators, so arrays are counted too.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::string Hex(std::string_view bytes) { return BytesToHex(bytes.data(), bytes.size()); }

// Blanks are dropped first and the digits are then taken in pairs, so the spacing in a row has no
// effect: "0B 36" gives two bytes. An odd digit at the end is ignored.
std::string Bytes(std::string_view hex) {
  std::string out;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

// A record holding one string at tag 0, for the struct cases.
class TextRecord : public TagRecord {
 public:
  TextRecord() : TagRecord("test.TextRecord") {}
  int Write(TagWriter& w) const override { return w.WriteString(text.view(), 0); }
  // The text is required, so a struct without a string at tag 0 fails to read.
  int Read(TagReader& r) override { return r.ReadString(text, 0, true); }
  TagBuffer text;
};

TEST(TagCodec, FieldsAreWrittenByteForByteAndReadBack) {
  struct Case {
    const char* name;
    std::function<int(TagWriter&)> write;
    const char* hex;
    std::function<bool(TagReader&)> read_back;
  };
  // The two lengths sit on either side of the largest value that a one-byte length can hold.
  const std::string s255(255, 'x'), s256(256, 'y');
  TagMap one_entry("string");
  one_entry.Add("a", "b");
  TextRecord nested;
  nested.text.Assign("hi", 2);
  // The inner lambda captures by value because it is called long after this one has returned. The
  // start value 99 is not wanted by any row, so a reader that reports success without storing a
  // number fails.
  const auto int64_is = [](int64_t want, uint8_t tag) {
    return [=](TagReader& r) {
      int64_t v = 99;
      return r.ReadInt64(v, tag) == kTagOk && v == want;
    };
  };
  const auto string_is = [](std::string want, uint8_t tag) {
    return [=](TagReader& r) {
      TagBuffer b;
      return r.ReadString(b, tag, true) == kTagOk && b.str() == want;
    };
  };
  // The head byte holds the tag above the type: "A6" is tag 10, type 6. Tag 14 is the last that
  // fits, and from 15 on the high half is F and the tag follows in its own byte, as in "F6 0F". An
  // integer takes the narrowest type that holds it, high byte first, so 127 is "00 7F" and 128 is
  // "01 00 80". Zero has a type of its own and no value bytes: "4C" is all of it.
  const Case cases[] = {
      {"int32 2 at tag 0", [](TagWriter& w) { return w.WriteInt32(2, 0); }, "00 02", int64_is(2, 0)},
      {"int32 0 at tag 4", [](TagWriter& w) { return w.WriteInt32(0, 4); }, "4C", int64_is(0, 4)},
      {"\"win\" at tag 10", [](TagWriter& w) { return w.WriteString("win", 10); }, "A6 03 77 69 6E",
       string_is("win", 10)},
      {"empty simple list at tag 6", [](TagWriter& w) { return w.WriteSimpleList("", 6); }, "6D 00 0C",
       [](TagReader& r) {
         // The buffer starts with content to show that reading an empty list clears it.
         TagBuffer b("stale");
         return r.ReadSimpleList(b, 6) == kTagOk && b.length() == 0;
       }},
      {"simple list abc at tag 1", [](TagWriter& w) { return w.WriteSimpleList("abc", 1); },
       "1D 00 00 03 61 62 63",
       [](TagReader& r) {
         TagBuffer b;
         return r.ReadSimpleList(b, 1) == kTagOk && b.str() == "abc";
       }},
      {"map a -> b at tag 5", [&](TagWriter& w) { return w.WriteMap(one_entry, 5); }, "58 00 01 06 01 61 16 01 62",
       [](TagReader& r) {
         TagMap m("string");
         TagBuffer k, v;
         return r.ReadMap(m, 5, true) == kTagOk && m.count() == 1 && DecodeMapEntry(m, 0, k, v) == kTagOk &&
                k.str() == "a" && v.str() == "b";
       }},
      {"nested record at tag 0", [&](TagWriter& w) { return w.WriteStruct(nested); }, "0A 06 02 68 69 0B",
       [](TagReader& r) {
         TextRecord back;
         return r.ReadStruct(back) == kTagOk && back.text.str() == "hi";
       }},
      {"string at tag 14", [](TagWriter& w) { return w.WriteString("", 14); }, "E6 00", string_is("", 14)},
      {"string at tag 15", [](TagWriter& w) { return w.WriteString("", 15); }, "F6 0F 00", string_is("", 15)},
      {"string at tag 255", [](TagWriter& w) { return w.WriteString("z", 255); }, "F6 FF 01 7A",
       string_is("z", 255)},
      {"127 is a char", [](TagWriter& w) { return w.WriteInt64(127, 0); }, "00 7F", int64_is(127, 0)},
      {"128 is a short", [](TagWriter& w) { return w.WriteInt64(128, 0); }, "01 00 80", int64_is(128, 0)},
      {"-129 is a short", [](TagWriter& w) { return w.WriteInt64(-129, 0); }, "01 FF 7F", int64_is(-129, 0)},
      {"32768 is an int32", [](TagWriter& w) { return w.WriteInt64(32768, 0); }, "02 00 00 80 00",
       int64_is(32768, 0)},
      {"2^31 is an int64", [](TagWriter& w) { return w.WriteInt64(int64_t{1} << 31, 0); },
       "03 00 00 00 00 80 00 00 00", int64_is(int64_t{1} << 31, 0)},
      {"-1 as a char", [](TagWriter& w) { return w.WriteChar(-1, 2); }, "20 FF", int64_is(-1, 2)},
      {"0 as a short", [](TagWriter& w) { return w.WriteShort(0, 3); }, "3C", int64_is(0, 3)},
      {"255 bytes use a short length", [&](TagWriter& w) { return w.WriteString(s255, 0); },
       nullptr, string_is(s255, 0)},
      {"256 bytes use a long length", [&](TagWriter& w) { return w.WriteString(s256, 0); },
       nullptr, string_is(s256, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagWriter w;
    ASSERT_EQ(c.write(w), kTagOk);
    // The two long strings have no expected bytes in the table. Their heads are checked after the
    // loop instead.
    if (c.hex) {
      EXPECT_EQ(Hex(w.bytes()), Hex(Bytes(c.hex)));
    }
    TagReader r(w.bytes());
    EXPECT_TRUE(c.read_back(r)) << r.error();
    // Nothing may be left over: a reader that gets the value right but stops before the end mark
    // of a struct, for example, fails here.
    EXPECT_EQ(r.remaining(), 0u);
  }
  TagWriter w255, w256;
  w255.WriteString(s255, 0);
  w256.WriteString(s256, 0);
  // Type 6 has a one-byte length, FF for 255. Type 7 has a four-byte length, 00000100 for 256.
  EXPECT_EQ(Hex(w255.bytes().substr(0, 2)), "06FF");
  EXPECT_EQ(Hex(w256.bytes().substr(0, 5)), "0700000100");
}

TEST(TagCodec, ReadersWidenNarrowerIntegersAndRejectWiderOnes) {
  TagWriter w;
  // 70000 exceeds the 32767 of a short, so it is written as an int32. The short reader must refuse
  // it rather than cut it, and must leave the caller's value at 5.
  w.WriteInt32(70000, 1);
  TagReader r(w.bytes());
  int16_t narrow = 5;
  EXPECT_EQ(r.ReadShort(narrow, 1, true), kTagDecodeError);
  EXPECT_EQ(r.error(), "read 'Short' type mismatch, tag");  // cut to 31 characters
  EXPECT_EQ(narrow, 5);

  TagWriter text;
  // A string of digits is still a string: the integer reader goes by the type in the head and does
  // not parse text.
  text.WriteString("7", 0);
  TagReader as_number(text.bytes());
  int32_t number = 0;
  EXPECT_EQ(as_number.ReadInt32(number, 0, true), kTagDecodeError);
}

TEST(TagCodec, AbsentOptionalFieldsKeepTheirDefaultsAndAbsentRequiredOnesFail) {
  struct Case {
    const char* name;
    const char* hex;  // what follows the reader's position
  };
  // The second row has a field with the wanted tag 3 behind the struct end. It belongs to the
  // enclosing data, so the reader must stop at the end mark and not find it.
  const Case cases[] = {
      {"a higher tag comes next", "46 01 61"},
      {"a struct end comes next", "0B 36 01 61"},
      {"the buffer ends", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Bytes(c.hex);
    TagReader optional(bytes);
    TagBuffer text("default");
    int16_t number = 1;
    EXPECT_EQ(optional.ReadString(text, 3, false), kTagOk);
    // This second miss on the same reader shows that the first one did not spoil its state.
    EXPECT_EQ(optional.ReadShort(number, 3, false), kTagOk);
    EXPECT_EQ(text.str(), "default");
    EXPECT_EQ(number, 1);

    // The required read starts from a new reader on the same bytes, so the optional reads cannot
    // influence it.
    TagReader required(bytes);
    EXPECT_EQ(required.ReadString(text, 3, true), kTagDecodeError);
    EXPECT_EQ(required.error(), "require field not exist, tag: 3");
  }
}

TEST(TagCodec, ReaderSkipsUnknownFieldsOfEveryTypeToReachALaterTag) {
  // A struct holding a map whose value is a list of structs: the deepest thing a record nests.
  TagWriter inner;
  // A map is its head, the count as an integer at tag 0, then for each entry the key at tag 0 and
  // the value at tag 1. The value here is a list, which has the same head and count, followed by
  // as many elements as the count says.
  inner.WriteHead(kTagMap, 0);
  inner.WriteInt32(1, 0);
  inner.WriteString("k", 0);
  inner.WriteHead(kTagList, 1);
  inner.WriteInt32(2, 0);
  TextRecord element;
  element.text.Assign("e", 1);
  inner.WriteStruct(element);
  inner.WriteStruct(element);
  TagMap map("string");
  map.Add("a", "b");
  // The repeated key is there for the check at the end of the test, which expects both entries.
  map.Add("a", "c");

  TagWriter w;
  w.WriteChar(-3, 0);
  w.WriteShort(300, 1);
  w.WriteInt32(70000, 2);
  w.WriteInt64(int64_t{1} << 40, 3);
  // These two types carry 4 and 8 plain bytes. If a skip used the wrong width, the rest of the
  // bytes would be taken for heads.
  w.WriteHead(kTagFour, 4);
  w.AppendRaw(Bytes("01 02 03 04"));
  w.WriteHead(kTagEight, 5);
  w.AppendRaw(Bytes("01 02 03 04 05 06 07 08"));
  w.WriteString("short", 6);
  // 300 characters need the four-byte length, so both string types are skipped.
  w.WriteString(std::string(300, 'L'), 7);
  w.WriteMap(map, 8);
  w.WriteHead(kTagList, 9);
  w.WriteInt32(1, 0);
  w.WriteStruct(element);
  // The struct is opened and closed by hand to place it at tag 10, and the hand-written map forms
  // its body. The end mark is needed for the reader to find its way back to the outer fields.
  w.WriteHead(kTagStructBegin, 10);
  w.AppendRaw(inner.bytes());
  w.WriteHead(kTagStructEnd, 0);
  w.WriteInt32(0, 12);
  w.WriteSimpleList("bytes", 13);
  w.WriteString("found", 14);

  TagReader r(w.bytes());
  TagBuffer found;
  // Reaching tag 14 means that each field before it was stepped over by exactly its own length.
  ASSERT_EQ(r.ReadString(found, 14, true), kTagOk) << r.error();
  EXPECT_EQ(found.str(), "found");

  // Map entries come out in insertion order, duplicates included.
  TagReader maps(w.bytes());
  TagMap back("string");
  ASSERT_EQ(maps.ReadMap(back, 8, true), kTagOk);
  TagBuffer k, v;
  ASSERT_EQ(back.count(), 2);
  // Index 1 is the second entry added, "a" with "c". A map that merged equal keys would already
  // have failed the count.
  DecodeMapEntry(back, 1, k, v);
  EXPECT_EQ(k.str() + v.str(), "ac");
}

TEST(TagCodec, MalformedInputFailsWithoutReadingPastTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each byte opens another struct at tag 0, so the input nests 200 levels deep and closes none of
  // them.
  const std::string endless_structs(200, '\x0A');
  // Maps nested through their values, complete but deeper than the readers go.
  std::string deep_maps;
  // The entry's value is the map head that opens the next round, so every five bytes add one
  // level.
  for (int i = 0; i < 100; ++i) deep_maps += Bytes("18 00 01 06 00");  // map at tag 1: one entry, key ""
  // The bytes are well formed and the wanted string does follow, so a reader without a depth limit
  // would succeed. Only the limit makes this row fail.
  deep_maps += Bytes("1C 46 00");  // the innermost value, then the wanted string at tag 4
  // Many rows put "46 00", an empty string at the wanted tag 4, behind the damage. A reader that
  // slipped past the bad field would find it and report success. The count byte FF is -1, and the
  // length FF FF FF F0 is -16 if taken as signed.
  const Case cases[] = {
      {"type 14 in a skipped field", Bytes("0E 00 00 46 00")},
      {"type 15 in a skipped field", Bytes("0F 46 00")},
      {"string past the end", Bytes("06 05 61 46 00")},
      {"long string past the end", Bytes("07 FF FF FF F0 61")},
      {"simple list past the end", Bytes("0D 00 00 09 61")},
      {"simple list element of another type", Bytes("0D 06 00 46 00")},
      {"negative map count", Bytes("08 00 FF 46 00")},
      {"a head cut after its tag escape", Bytes("F6")},
      {"an integer cut short", Bytes("02 00 01")},
      {"structs that never end", endless_structs},
      {"maps nested too deep", deep_maps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagReader r(c.bytes);
    TagBuffer out;
    EXPECT_EQ(r.ReadString(out, 4, true), kTagDecodeError);
    // The position must stay within the buffer after a failure too.
    EXPECT_LE(r.position(), r.length());
  }
}

TEST(TagCodec, AnnouncedSizesBeyondTheBytesAreRefusedBeforeAnyAllocation) {
  struct Case {
    const char* name;
    const char* hex;
    std::function<int(TagReader&)> read;
  };
  // The sizes are written high byte first: 06 40 00 01 is 104857601, while a single byte follows
  // it. The last row announces its size in a field that is only being skipped, so the skip has to
  // check it as well.
  const Case cases[] = {
      {"long string of 0x7FFFFFFF bytes", "07 7F FF FF FF 61",
       [](TagReader& r) {
         TagBuffer b;
         return r.ReadString(b, 0, true);
       }},
      {"string of 104857601 bytes", "07 06 40 00 01 61",
       [](TagReader& r) {
         TagBuffer b;
         return r.ReadString(b, 0, true);
       }},
      {"simple list of 0x7FFFFFFF bytes", "0D 00 02 7F FF FF FF 61",
       [](TagReader& r) {
         TagBuffer b;
         return r.ReadSimpleList(b, 0);
       }},
      {"map of 0x7FFFFFFF entries", "08 02 7F FF FF FF 06 01 61 16 01 62",
       [](TagReader& r) {
         TagMap m("string");
         return r.ReadMap(m, 0, true);
       }},
      {"bytes map of 0x7FFFFFFF entries", "08 02 7F FF FF FF 06 01 61 1D 00 0C",
       [](TagReader& r) {
         TagMap m("list<char>");
         return r.ReadBytesMap(m, 0);
       }},
      {"list of 0x7FFFFFFF elements", "49 02 7F FF FF FF 0C",
       [](TagReader& r) {
         TagList l("event.EventRecord");
         return r.ReadList(l, 4);
       }},
      {"skipped map of 0x7FFFFFFF entries", "08 02 7F FF FF FF 0C 1C 26 00",
       [](TagReader& r) {
         TagBuffer b;
         return r.ReadString(b, 2, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Building the bytes allocates, so it has to come before the counter is reset.
    const std::string bytes = Bytes(c.hex);
    TagReader r(bytes);
    g_largest_allocation.store(0);
    EXPECT_EQ(c.read(r), kTagDecodeError);
    // The limit leaves room for small allocations such as an error text, but a buffer of the
    // announced size would exceed it by far.
    EXPECT_LT(g_largest_allocation.load(), size_t{4096});
  }
}

TEST(TagCodec, BadArgumentsAreOutOfMemoryErrors) {
  TagWriter w;
  // A null pointer with a length above 0, and a negative length below, are refused with the
  // out-of-memory code and not with the decode error.
  EXPECT_EQ(w.WriteString(nullptr, 3, 0), kTagNoMemory);
  EXPECT_EQ(w.WriteSimpleList("x", -1, 0), kTagNoMemory);
  TagReader r;
  EXPECT_EQ(r.SetBuffer("x", -1), kTagNoMemory);
  TagMap empty("string");
  // On an empty map the answer is "not found" even though there is no place to store a result.
  EXPECT_EQ(empty.FindDetail(nullptr), kTagNotFound);
}

}  // namespace
