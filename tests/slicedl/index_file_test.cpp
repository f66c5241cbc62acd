// The index file's exact bytes, its strict reading, and which slice layouts are resumed.
#include "slicedl/index_file.h"

#include <gtest/gtest.h>

namespace {

using slicedl::IndexParse;
using slicedl::IndexRecord;
using slicedl::IndexSlice;

// A ten-byte file in two slices, 0 to 4 with two bytes received and 5 to 9 with none. The ends are
// inclusive. Other tests search the serialized form for exact pieces of these values, so changing
// one here means changing those texts too.
IndexRecord Sample() {
  IndexRecord r;
  r.content_md5 = "abc";
  r.file_size = 10;
  r.redirect_url = "";
  r.slices = {{1, 0, 4, 2}, {2, 5, 9, 0}};
  r.target_tmp_file_path = "C:\\d\\f.bin.slicedl";
  r.update_time = 1766300000;
  r.url = "https://h/f";
  return r;
}

TEST(IndexFile, WritesTheMagicThenCompactJsonWithSortedKeys) {
  // The length is fixed because the JSON starts right after the magic, with no separator; other
  // tests cut the text at 29.
  EXPECT_EQ(slicedl::kIndexMagic.size(), 29u);
  // The expected text is a raw string, so the doubled backslashes in the path are really in the
  // file, as JSON escaping requires. No validator keys appear, since empty validators are not
  // written.
  EXPECT_EQ(slicedl::SerializeIndex(Sample()),
            "SLICEDL:SLICE-INDEX-FILE(2.0)"
            R"({"content_md5":"abc","file_size":10,"redirect_url":"","slices":[)"
            R"({"begin":0,"capacity":2,"end":4,"index":1},{"begin":5,"capacity":0,"end":9,"index":2}],)"
            R"("target_tmp_file_path":"C:\\d\\f.bin.slicedl","update_time":1766300000,"url":"https://h/f"})");
}

// The server's validators are keys of our own after "url": the bytes before them stay as every
// reader of the format knows them.
TEST(IndexFile, ValidatorsFollowTheKnownKeys) {
  IndexRecord r = Sample();
  r.validator_etag = "\"5-e\"";
  r.validator_last_modified = "Mon, 01 Dec 2025 10:00:00 GMT";
  const std::string known = slicedl::SerializeIndex(Sample());
  // Takes the known text without its closing brace and appends the two keys and a new brace, so
  // any change to the earlier bytes fails here as well.
  EXPECT_EQ(slicedl::SerializeIndex(r), known.substr(0, known.size() - 1) +
                                            R"(,"validator_etag":"\"5-e\"",)"
                                            R"("validator_last_modified":"Mon, 01 Dec 2025 10:00:00 GMT"})");
  IndexRecord back;
  std::string error;
  ASSERT_EQ(slicedl::ParseIndex(slicedl::SerializeIndex(r), back, error), IndexParse::kOk) << error;
  EXPECT_EQ(back.validator_etag, r.validator_etag);
  EXPECT_EQ(back.validator_last_modified, r.validator_last_modified);
}

TEST(IndexFile, ReadsBackWhatItWroteAndStopsAtAZeroByte) {
  IndexRecord r;
  std::string error;
  std::string bytes = slicedl::SerializeIndex(Sample());
  // The zero byte ends the text for the parser; without it the garbage that follows would make the
  // JSON invalid.
  bytes.push_back('\0');
  bytes += "trailing garbage";
  ASSERT_EQ(slicedl::ParseIndex(bytes, r, error), IndexParse::kOk) << error;
  // Comparing the serialized forms checks all the fields of the sample at once.
  EXPECT_EQ(slicedl::SerializeIndex(r), slicedl::SerializeIndex(Sample()));
}

TEST(IndexFile, RefusesBadMagicMissingKeysAndWrongTypes) {
  const std::string magic(slicedl::kIndexMagic);
  const std::string good = slicedl::SerializeIndex(Sample()).substr(29);
  // Builds a damaged index by replacing the first match of one piece of the valid JSON. The piece
  // must really occur: otherwise find() returns npos and replace() throws.
  auto without = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return magic + s;
  };
  const struct {
    std::string bytes;
    IndexParse expected;
  } cases[] = {
      {"SLICEDL:SLICE-INDEX-FILE(1.0)" + good, IndexParse::kBadMagic},
      {"SLICEDL", IndexParse::kBadMagic},
      {magic + "{not json", IndexParse::kBadJson},
      {magic + "[]", IndexParse::kBadJson},
      {without("\"update_time\":1766300000,", ""), IndexParse::kBadJson},
      {without("\"file_size\":10", "\"file_size\":\"10\""), IndexParse::kBadJson},
      {without("\"file_size\":10", "\"file_size\":10.5"), IndexParse::kBadJson},
      {without("\"capacity\":2,", ""), IndexParse::kBadJson},
      {without("\"url\":\"https://h/f\"", "\"url\":null"), IndexParse::kBadJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    IndexRecord r;
    std::string error;
    EXPECT_EQ(slicedl::ParseIndex(c.bytes, r, error), c.expected);
    // An error text is asked for only when the JSON is at fault; a wrong magic is already told by
    // the result value.
    if (c.expected == IndexParse::kBadJson) {
      EXPECT_FALSE(error.empty());
    }
  }
  // A missing "slices" is an empty list.
  IndexRecord r;
  std::string error;
  // The trailing comma is removed together with the list, so the rest is still valid JSON and only
  // the key is missing.
  const std::string no_slices =
      without(R"("slices":[{"begin":0,"capacity":2,"end":4,"index":1},{"begin":5,"capacity":0,"end":9,"index":2}],)", "");
  EXPECT_EQ(slicedl::ParseIndex(no_slices, r, error), IndexParse::kOk);
  EXPECT_TRUE(r.slices.empty());
}

TEST(IndexFile, ResumesOnlyLayoutsThatCoverTheFile) {
  const struct {
    // Each slice is written as index, begin, end, capacity, with an inclusive end. Slice 0 to 4
    // holds 5 bytes, so capacity 5 is complete and 6 is too much. An end of -1 means open, and is
    // sound only for a single slice that begins at 0.
    std::vector<IndexSlice> slices;
    int64_t size;
    bool sound;
  } cases[] = {
      {{{1, 0, 4, 5}, {2, 5, 9, 3}}, 10, true},
      {{{0, 0, -1, 7}}, 10, true},   // one whole-file connection
      {{{0, 0, -1, 7}}, -1, true},   // size unknown
      {{}, 10, false},               // nothing to resume
      {{{1, 0, 4, 0}}, 10, false},   // a gap at the end
      {{{1, 0, 4, 0}, {2, 4, 9, 0}}, 10, false},  // overlap
      {{{1, 0, 4, 0}, {2, 6, 9, 0}}, 10, false},  // gap
      {{{1, 0, 4, 6}, {2, 5, 9, 0}}, 10, false},  // capacity past the slice's end
      {{{1, 0, 4, -1}, {2, 5, 9, 0}}, 10, false},
      {{{1, 0, 10, 0}}, 10, false},  // past the file's end
      {{{0, 3, -1, 0}}, 10, false},  // open end not from 0
      {{{1, 0, 4, 0}, {0, 5, -1, 0}}, 10, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slicedl::IsSoundLayout(cases[i].slices, cases[i].size), cases[i].sound);
  }
}

}  // namespace
