// The resources linked into the program, found by type and id.
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Checks that resources linked into the program are found by type and id together, with the
// library compared byte for byte to the file it was built from.
TEST(Resources, CarriesTheSevenZipLibraryAndTheSkinZip) {
  std::ifstream in(VELMORA_7Z_SO, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> library((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(library.empty());
  const auto custom = platform::FindResource(platform::OwnModule(), u"CUSTOM", 103);
  ASSERT_TRUE(custom);
  // With both end iterators given, a difference in length fails too.
  EXPECT_TRUE(std::equal(custom->begin(), custom->end(), library.begin(), library.end()));
  EXPECT_TRUE(platform::FindResource(platform::OwnModule(), u"custom", 103));  // types ignore case

  const auto skin = platform::FindResource(platform::OwnModule(), u"ZIPRES", 102);
  ASSERT_TRUE(skin);
  ASSERT_GE(skin->size(), 22u);  // at least a zip's end record
  // A zip without a trailing comment ends in a 22-byte record that starts with these four bytes.
  const uint8_t* end_record = skin->data() + skin->size() - 22;
  EXPECT_TRUE(end_record[0] == 'P' && end_record[1] == 'K' && end_record[2] == 5 && end_record[3] == 6);
}

TEST(Resources, UnknownOnesAreAbsent) {
  // Both types and both ids exist, but not in these pairs.
  EXPECT_FALSE(platform::FindResource(platform::OwnModule(), u"CUSTOM", 102));
  EXPECT_FALSE(platform::FindResource(platform::OwnModule(), u"ZIPRES", 103));
  EXPECT_FALSE(platform::FindResource(nullptr, u"CUSTOM", 103));
}

}  // namespace
