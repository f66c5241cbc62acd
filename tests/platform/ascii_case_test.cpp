// The one case-insensitive compare: only A to Z fold, the neighbours of the letters and every
// unit beyond ASCII stay as they are.
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiCase, OnlyTheLettersFold) {
  const struct {
    std::u16string_view a, b;
    bool equal;
  } cases[] = {
      {u"VelmoraStore.EXE", u"velmorastore.exe", true},
      {u"@[`{", u"@[`{", true},
      {u"@", u"`", false},  // 0x40 and 0x60: one apart like A and a, but no letters
      {u"[", u"{", false},
      {u"Ä", u"ä", false},  // beyond ASCII nothing folds
      {u"Straße", u"STRASSE", false},
      {u"abc", u"abcd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(platform::EqualsIgnoringAsciiCase(c.b, c.a), c.equal);
  }
  EXPECT_EQ(platform::ToAsciiLower(u"Global\\ÄB@"), u"global\\Äb@");
  EXPECT_EQ(platform::ToAsciiUpper("content-Type{}"), "CONTENT-TYPE{}");
}

TEST(AsciiCase, PrefixesAndParts) {
  EXPECT_TRUE(platform::StartsWithIgnoringAsciiCase(u"GLOBAL\\name", u"Global\\"));
  EXPECT_FALSE(platform::StartsWithIgnoringAsciiCase(u"Glob", u"Global\\"));
  EXPECT_TRUE(platform::StartsWithIgnoringAsciiCase("UTF-8; x", "utf-8"));
  EXPECT_TRUE(platform::ContainsIgnoringAsciiCase("Card name: NVIDIA", "nvidia"));
  EXPECT_FALSE(platform::ContainsIgnoringAsciiCase("NV", "nvidia"));
  EXPECT_TRUE(platform::ContainsIgnoringAsciiCase("", ""));
}

}  // namespace
