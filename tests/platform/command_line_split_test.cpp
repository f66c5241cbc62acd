// Command-line texts split back into arguments by the Windows rules.
#include "platform/command_line_split.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::u16string>;

// Backslashes escape only in a run that ends at a quote: each pair gives one backslash, and an odd
// one left over makes the quote literal. Three before a quote give one backslash and a literal
// quote; four give two, and the quote then delimits.
TEST(CommandLineSplit, FollowsTheWindowsRules) {
  const struct {
    std::u16string text;
    Args args;
  } cases[] = {
      {u"", {}},
      {u"  \t ", {}},
      {u"a b\tc", {u"a", u"b", u"c"}},
      {u"\"a b c\" d e", {u"a b c", u"d", u"e"}},
      {u"\"ab\\\"c\" \"\\\\\" d", {u"ab\"c", u"\\", u"d"}},
      {u"a\\\\\\b d\"e f\"g h", {u"a\\\\\\b", u"de fg", u"h"}},
      {u"a\\\\\\\"b c d", {u"a\\\"b", u"c", u"d"}},
      {u"a\\\\\\\\\"b c\" d e", {u"a\\\\b c", u"d", u"e"}},
      {u"a\"b\"\" c d", {u"ab\" c d"}},        // "" inside quotes is a literal quote
      {u"\"\" x \"\"", {u"", u"x", u""}},        // empty arguments survive
      {u"\"C:\\Program Files\\x\\\\\"", {u"C:\\Program Files\\x\\"}},
      {u"\"unterminated arg", {u"unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLineArguments(c.text), c.args);
}

// Here a quote closes the program name even after a backslash, so a quoted folder path keeps its
// last backslash and b stays a separate argument.
TEST(CommandLineSplit, ProgramNameTakesNoEscapes) {
  EXPECT_EQ(platform::SplitCommandLine(u"\"C:\\Program Files\\a\\\" b"), (Args{u"C:\\Program Files\\a\\", u"b"}));
  EXPECT_EQ(platform::SplitCommandLine(u"C:\\x\\y.exe \"%1\""), (Args{u"C:\\x\\y.exe", u"%1"}));
  // Leading blanks are skipped, not read as an empty program name.
  EXPECT_EQ(platform::SplitCommandLine(u"  wmic BaseBoard get Manufacturer"),
            (Args{u"wmic", u"BaseBoard", u"get", u"Manufacturer"}));
  EXPECT_TRUE(platform::SplitCommandLine(u"").empty());
}

}  // namespace
