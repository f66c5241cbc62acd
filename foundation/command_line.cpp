// Command-line building for the product family's programs.
#include "foundation/command_line.h"

#include <fmt/format.h>

#include "foundation/string_replace.h"
#include "foundation/text_convert.h"

std::u16string QuoteArgument(std::string_view value) {
  if (value.empty()) return u"\"\" ";
  // Backslashes first, so the backslash put before a quote is not doubled again.
  const std::string escaped = ReplaceAll(ReplaceAll(value, "\\", "\\\\"), "\"", "\\\"");
  return Utf8ToWide("\"" + escaped + "\" ");
}

std::u16string BuildCommandLine(const std::map<std::string, std::string>& options) {
  std::u16string line;
  for (const auto& [name, value] : options) {
    line += Utf8ToWide(fmt::format("--{} ", name));
    line += QuoteArgument(value);
  }
  return line;
}
