// Command-line building for the product family's programs.
#include "foundation/command_line.h"

#include <fmt/format.h>

#include "foundation/text_convert.h"

std::u16string QuoteArgument(std::string_view value) {
  if (value.empty()) return u"\"\" ";
  // The receiving program splits its command line by the Windows rules, under which backslashes
  // are literal unless a quote follows them: only a run before a quote (an escaped one inside, or
  // the closing one) is doubled, so every value, paths included, arrives exactly as given.
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, '\\');
  quoted += "\" ";
  return Utf8ToWide(quoted);
}

std::u16string BuildCommandLine(const std::map<std::string, std::string>& options) {
  std::u16string line;
  for (const auto& [name, value] : options) {
    line += Utf8ToWide(fmt::format("--{} ", name));
    line += QuoteArgument(value);
  }
  return line;
}
