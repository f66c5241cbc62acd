// Command-line quoting, replacement, query splitting and GUID texts. The codecs and the URL
// helpers also face the Python oracle (text_oracle.py) over random input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "foundation/command_line.h"
#include "foundation/guid_text.h"
#include "foundation/string_replace.h"
#include "foundation/text_convert.h"
#include "foundation/url_query.h"

namespace {

// Compares the text helpers with exact expected strings, mostly through tables of edge cases. A
// quoted argument ends in a blank, so options can follow one another without a separator and a
// built command line ends in a blank too. The query splitter works on the text as it stands and
// leaves percent codes and plus signs undecoded. GUIDs are random, so they are checked by form and
// by not repeating.
TEST(CommandLine, QuotesEachValueForTheFamilysPrograms) {
  const struct {
    std::string value;
    std::u16string quoted;
  } cases[] = {
      {"", u"\"\" "},
      {"1", u"\"1\" "},
      {"a\"b\\c", u"\"a\\\"b\\c\" "},
      {"C:\\dir\\", u"\"C:\\dir\\\\\" "},  // only the run before the closing quote doubles
      {"\\\"", u"\"\\\\\\\"\" "},
      {"D:\\Velmora Games", u"\"D:\\Velmora Games\" "},
      {"\xe6\xb8\xb8\xf0\x9f\x98\x80", u"\"\u6e38\U0001F600\" "},
  };
  // Backslashes double only in front of a quote: the two characters \" become \\\", while the
  // backslash in b\c stays single.
  for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.value), c.quoted) << c.value;
}

TEST(CommandLine, BuildsOptionsInKeyOrder) {
  EXPECT_EQ(BuildCommandLine({}), u"");
  EXPECT_EQ(BuildCommandLine({{"disable-self-update", "1"}}), u"--disable-self-update \"1\" ");
  // Keys are ordered by byte value, so the capital M of Mode comes before the small a of app-id,
  // whatever order they were given in.
  EXPECT_EQ(BuildCommandLine({{"path", "C:\\x"}, {"Mode", ""}, {"app-id", "a b"}}),
            u"--Mode \"\" --app-id \"a b\" --path \"C:\\x\" ");
}

TEST(StringReplace, DoesNotRescanWhatItInserted) {
  const struct {
    std::string text, search, replacement, out;
  } cases[] = {
      {"a\\b\\", "\\", "\\\\", "a\\\\b\\\\"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"aaaa", "aa", "a", "aa"},
      {"abc", "x", "y", "abc"},
      {"", "x", "y", ""},
      {"abc", "", "y", "abc"},
  };
  // Matches are taken from left to right and the result is not searched again: "aaaa" with "aa" to
  // "a" gives "aa", not "a". An empty search text leaves the input unchanged.
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.out) << c.text;
  EXPECT_EQ(EraseAll("Manufacturer \r\nVelmora\r\n", "\r\n"), "Manufacturer Velmora");
}

TEST(Hex, WritesUpperCaseDigits) {
  const unsigned char bytes[] = {0x00, 0x9f, 0xa0, 0xff};
  EXPECT_EQ(BytesToHex(bytes, sizeof bytes), "009FA0FF");
  EXPECT_EQ(BytesToHex(bytes, 0), "");
  // Encoding goes byte by byte, so one accented letter becomes two codes, and a blank becomes %20,
  // not a plus sign.
  EXPECT_EQ(UrlEncode("\xc3\xa9 +/"), "%C3%A9%20%2B%2F");
}

TEST(UrlQuery, SplitsHeadAndPairs) {
  const struct {
    std::string url;
    std::string head;
    std::map<std::string, std::string> params;
  } cases[] = {
      {"velmorastore://open?rid=12&from=installer", "velmorastore://open", {{"rid", "12"}, {"from", "installer"}}},
      {"no-query a=b", "", {{"no-query a", "b"}}},
      {"p://x?y?rid=1", "p://x?y", {{"rid", "1"}}},
      {"p://x?k=1&k=2", "p://x", {{"k", "2"}}},
      {"p://h=1/x?k=v", "p://h=1/x", {{"p://h", "1/x"}, {"k", "v"}}},
      {"?k=v", "", {{"k", "v"}}},
      {"p?k==v&a=b=&c=&=d&e", "p", {{"k=", "v"}, {"a", "b="}}},
      {"p://x?k=%41+b", "p://x", {{"k", "%41+b"}}},
      {"line\n?k=v\nhead?x", "head", {{"k", "v\nhead"}}},
  };
  // The head runs to the last question mark of its line. Pairs are also found before it, or
  // without one, and a repeated key keeps its last value. A pair splits at the last equals sign
  // that still leaves a value: "k==v" gives key "k=", and "a=b=" gives value "b=". Pairs with an
  // empty key or value are dropped.
  for (const auto& c : cases) {
    const ParsedUrl parsed = ParseUrlQuery(c.url);
    EXPECT_EQ(parsed.head, c.head) << c.url;
    // Copying into a std::map makes the comparison independent of the order in which the parser
    // keeps its pairs.
    const std::map<std::string, std::string> params(parsed.params.begin(), parsed.params.end());
    EXPECT_EQ(params, c.params) << c.url;
  }
}

TEST(UrlQuery, ParsesAMebibyteUrl) {
  // The finished URL is about 2 MiB long, with many short pairs and one huge value; a parser that
  // recursed for each character could run out of stack on it.
  std::string url = "velmorastore://open?rid=7&";
  while (url.size() < (1u << 20)) url += "k" + std::to_string(url.size() % 1000) + "=v&";
  url += "big=" + std::string(1u << 20, 'x');
  const ParsedUrl parsed = ParseUrlQuery(url);
  EXPECT_EQ(parsed.head, "velmorastore://open");
  EXPECT_EQ(parsed.params.at("rid"), "7");
  EXPECT_EQ(parsed.params.at("big").size(), 1u << 20);
  EXPECT_EQ(ParseUrlQuery(std::string(1u << 20, '?')).params.size(), 0u);
}

TEST(GuidText, IsUpperCaseHexInFiveGroups) {
  // The fixed 4 and the choice of 8, 9, A or B are the version and variant digits of a random
  // GUID.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGuidText();
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // The set drops duplicates, so a size of 100 means no GUID came twice.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
