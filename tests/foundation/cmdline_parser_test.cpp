// The option parser against the command lines the installer is started with.
#include "foundation/cmdline_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// mode (int32), size (uint64) and app-id (text), as the installer declares them.
class CmdlineParser : public ::testing::Test {
 protected:
  CmdlineParser() { Declare(); }

  // None of the three gets a default or is marked optional, so a pass that leaves one out reports
  // "need option" and fails. Declaring a name twice throws, so this may run only once for each
  // parser; a test that calls it again puts a new object in parser_ first.
  void Declare() {
    parser_->add_option<int32_t>("mode");
    parser_->add_option<uint64_t>("size");
    parser_->add_option<std::string>("app-id");
  }

  bool Parse(std::vector<std::string> args) {
    // The program path takes the place of argv[0], so an empty list still makes a count of 1 and
    // is told apart from the zero-argument fault.
    args.insert(args.begin(), "C:\\Velmora\\VelmoraInstaller.exe");
    // The pointers lead into the strings of args. They are taken after the insert, which moves
    // those strings, and stay good until the call returns.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return parser_->parse_args(static_cast<int>(argv.size()), argv.data());
  }

  // The errors other than the "need option" texts of options left out.
  std::vector<std::string> FaultErrors() const {
    // A row that gives one option can then compare its faults exactly. "option needs value: ..."
    // has another prefix and stays in.
    std::vector<std::string> out;
    for (const auto& e : parser_->errors())
      if (!e.starts_with("need option: ")) out.push_back(e);
    return out;
  }

  std::unique_ptr<cmdline::parser> parser_ = std::make_unique<cmdline::parser>();
};

TEST_F(CmdlineParser, ReadsValuesInBothSpellings) {
  // The three rows must end in the same values. "--app-id=a=b" splits at its first '=' and leaves
  // "a=b". In the last row the later of two spellings wins, the space before 3 is skipped, and the
  // empty app-id is replaced.
  const std::vector<std::vector<std::string>> spellings = {
      {"--mode=3", "--size=18446744073709551615", "--app-id=a=b"},
      {"--mode", "3", "--size", "18446744073709551615", "--app-id", "a=b"},
      {"--mode=1", "--mode= 3", "--size=18446744073709551615", "--app-id=", "--app-id", "a=b"},
  };
  for (const auto& args : spellings) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Values outlive a pass, so with the old parser a row that stored nothing would still show the
    // values of the row before.
    parser_ = std::make_unique<cmdline::parser>();
    Declare();
    EXPECT_TRUE(Parse(args));
    EXPECT_THAT(parser_->errors(), IsEmpty());
    EXPECT_EQ(parser_->value_of<int32_t>("mode"), 3);
    EXPECT_EQ(parser_->value_of<uint64_t>("size"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(parser_->value_of<std::string>("app-id"), "a=b");
  }
}

TEST_F(CmdlineParser, RefusesValuesThatDoNotConvert) {
  // A space may stand before a number (the test above reads " 3" as 3) but not after it.
  // 2147483648 and 18446744073709551616 are each one past the top of their range. For the unsigned
  // type the minus sign itself is refused, so even -0 fails where 0 would do.
  const struct {
    std::string arg;
    std::string option;
  } cases[] = {
      {"--mode=", "mode"},
      {"--mode=12 ", "mode"},
      {"--mode=12abc", "mode"},
      {"--mode=abc", "mode"},
      {"--mode=99999999999", "mode"},
      {"--mode=2147483648", "mode"},
      {"--size=-1", "size"},
      {"--size= -5", "size"},
      {"--size=-0", "size"},
      {"--size=18446744073709551616", "size"},
      {"--size=1e3", "size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_FALSE(Parse({c.arg}));
    EXPECT_THAT(FaultErrors(), ElementsAre("option value is invalid: --" + c.arg.substr(2)));
    EXPECT_FALSE(parser_->is_given(c.option));
  }
  // No refused text leaves a part behind: "12abc" does not store 12. An option never given answers
  // zero and does not throw.
  EXPECT_EQ(parser_->value_of<uint64_t>("size"), 0u);
  EXPECT_EQ(parser_->value_of<int32_t>("mode"), 0);
}

TEST_F(CmdlineParser, AcceptsTheExtremesOfEachRange) {
  // A plus sign is taken where "-0" was not. An empty text is a real value, so app-id counts as
  // given, while "--mode=" is a fault for a number.
  EXPECT_TRUE(Parse({"--mode=-2147483648", "--size=+0", "--app-id="}));
  EXPECT_EQ(parser_->value_of<int32_t>("mode"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(parser_->value_of<uint64_t>("size"), 0u);
  EXPECT_TRUE(parser_->is_given("app-id"));
  EXPECT_EQ(parser_->value_of<std::string>("app-id"), "");
}

TEST_F(CmdlineParser, CollectsCommandLineFaultsAndGoesOn) {
  // All rows run through one parser, so the errors must start afresh in each pass. An option that
  // needs a value takes the next argument whatever it looks like: "--mode --app-id" tries to read
  // "--app-id" as a number. "--=" has an empty name, just as "--" has.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> errors;
  } cases[] = {
      {{"--mode"}, {"option needs value: --mode"}},
      {{"--mode", "--app-id"}, {"option value is invalid: --mode=--app-id"}},
      {{"--"}, {"undefined option: --"}},
      {{"--="}, {"undefined option: --"}},
      {{"--nope", "--mode=x", "--nope=1"},
       {"undefined option: --nope", "option value is invalid: --mode=x", "undefined option: --nope"}},
      {{"-x"}, {"undefined short option: -x"}},
      {{"-xy"}, {"undefined short option: -x", "undefined short option: -y"}},
      {{"-"}, {}},
      {{"install"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The rows "-" and "install" have no fault of their own; they fail because the declared
    // options are missing.
    EXPECT_FALSE(Parse(c.args));
    EXPECT_THAT(FaultErrors(), ElementsAreArray(c.errors));
  }
  EXPECT_THAT(parser_->rest(), ElementsAre("install"));
  // The one row that names app-id had it used up as the value of mode.
  EXPECT_FALSE(parser_->is_given("app-id"));
}

TEST_F(CmdlineParser, NamesEveryMissingOptionInNameOrder) {
  // The order is by name and not by declaration, which was mode, size, app-id.
  EXPECT_FALSE(Parse({}));
  EXPECT_THAT(parser_->errors(), ElementsAre("need option: --app-id", "need option: --mode", "need option: --size"));
  EXPECT_EQ(parser_->program_name(), "C:\\Velmora\\VelmoraInstaller.exe");
  EXPECT_EQ(parser_->value_of<std::string>("app-id"), "");

  // With a count of 0 the argument array is null, so the count has to be checked before the array
  // is read.
  cmdline::parser empty;
  EXPECT_FALSE(empty.parse_args(0, nullptr));
  EXPECT_THAT(empty.errors(), ElementsAre("argument number must be longer than 0"));
}

TEST_F(CmdlineParser, LaterPassesKeepEarlierValues) {
  // Values gather over passes, while rest and errors belong to the latest pass. The second pass
  // gives only size, yet mode is not reported missing because it still holds 2 from the first.
  EXPECT_FALSE(Parse({"--mode=1", "--mode=2", "extra"}));
  EXPECT_EQ(parser_->value_of<int32_t>("mode"), 2);
  EXPECT_FALSE(Parse({"--size=5"}));
  EXPECT_TRUE(parser_->is_given("mode"));
  EXPECT_EQ(parser_->value_of<int32_t>("mode"), 2);
  EXPECT_THAT(parser_->rest(), IsEmpty());
  EXPECT_THAT(parser_->errors(), ElementsAre("need option: --app-id"));
}

TEST_F(CmdlineParser, ShortNamesStandForTheirOptions) {
  // The last argument of add_option is the short name. In a group only the final letter can take
  // the next argument, so "-ma x" gives x to app-id. Both tries at mode fail, which is why it is
  // also reported missing.
  cmdline::parser p;
  p.add_option<int32_t>("mode", "", 0, 'm');
  p.add_option<std::string>("app-id", "", "", 'a');
  const char* argv[] = {"prog", "-m", "--7", "-ma", "x"};
  EXPECT_FALSE(p.parse_args(5, argv));
  // "-m --7" reads the next argument as the value; in "-ma" the m has none.
  EXPECT_THAT(p.errors(), ElementsAre("option value is invalid: --mode=--7", "option needs value: --mode",
                                       "need option: --mode"));
  EXPECT_EQ(p.value_of<std::string>("app-id"), "x");

  // The clash is accepted by add_option and found by parse_args, even though -q is not on the
  // line. It ends the pass before "--a=1" is stored and before missing options are listed.
  cmdline::parser twice;
  twice.add_option<int32_t>("a", "", 0, 'q');
  twice.add_option<int32_t>("b", "", 0, 'q');
  const char* args[] = {"prog", "--a=1"};
  EXPECT_FALSE(twice.parse_args(2, args));
  EXPECT_THAT(twice.errors(), ElementsAre("short option 'q' is ambiguous"));
  EXPECT_FALSE(twice.is_given("a"));
}

TEST_F(CmdlineParser, ThrowsOnlyForFaultsOfTheCaller) {
  try {
    parser_->add_option<std::string>("mode");
    FAIL() << "a second definition was accepted";
  } catch (const cmdline::cmdline_error& e) {
    EXPECT_STREQ(e.what(), "multiple definition: mode");
  }
  EXPECT_EQ(parser_->options().size(), 3u);
  EXPECT_EQ(parser_->value_of<int32_t>("mode"), 0);  // the first definition stands

  try {
    parser_->value_of<int32_t>("nope");
    FAIL();
  } catch (const cmdline::cmdline_error& e) {
    EXPECT_STREQ(e.what(), "there is no flag: --nope");
  }
  // The type asked for must be the declared one; an int32 is not turned into text. Asking is_given
  // about an unknown name is harmless, while value_of throws for it.
  try {
    parser_->value_of<std::string>("mode");
    FAIL();
  } catch (const cmdline::cmdline_error& e) {
    EXPECT_STREQ(e.what(), "type mismatch flag 'mode'");
  }
  EXPECT_FALSE(parser_->is_given("nope"));
}

TEST_F(CmdlineParser, DescribesEachOption) {
  // This list keeps the order of declaration, so index 2 is app-id. The description is the given
  // text, a space and the type, hence the leading space when the text is empty.
  const auto& options = parser_->options();
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0]->name(), "mode");
  EXPECT_EQ(options[0]->synopsis(), "--mode=int");
  EXPECT_EQ(options[0]->description(), " (int)");
  EXPECT_EQ(options[2]->synopsis(), "--app-id=string");
  EXPECT_TRUE(options[2]->is_required());
  EXPECT_TRUE(options[2]->takes_value());
  EXPECT_FALSE(options[2]->set_flag());
}

}  // namespace
