// The Windows command-line splitting rules.
#include "platform/command_line_split.h"

namespace platform {
namespace {

// Turns one command-line text into arguments in two stages. SplitCommandLine first cuts off the
// program name, where a backslash has no special meaning, and hands the rest to
// SplitCommandLineArguments. That scan runs once from left to right, builds one argument per outer
// pass and uses the quoted flag to decide whether a blank ends it.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLineArguments(std::u16string_view text) {
  std::vector<std::u16string> args;
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < text.size()) {
      const char16_t c = text[i];
      if (c == u'\\') {
        size_t backslashes = 0;
        while (i < text.size() && text[i] == u'\\') {
          ++backslashes;
          ++i;
        }
        if (i < text.size() && text[i] == u'"') {
          // Three backslashes and a quote give one backslash and a literal quote; two give one
          // backslash, and the quote, still unread at i, toggles quoting on the next pass.
          arg.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            arg.push_back(u'"');
            ++i;
          }
          // An even run leaves the quote to be handled as a delimiter below.
        } else {
          arg.append(backslashes, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
          arg.push_back(u'"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && IsBlank(c)) break;
      arg.push_back(c);
      ++i;
    }
    // Reached with an empty arg too, so "" yields an argument, whereas trailing blanks leave the
    // outer loop before this.
    args.push_back(std::move(arg));
  }
  return args;
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view text) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size()) return out;
  std::u16string program;
  if (text[i] == u'"') {
    const size_t end = text.find(u'"', i + 1);
    // With no closing quote the name takes all remaining text.
    const size_t stop = end == std::u16string_view::npos ? text.size() : end;
    program.assign(text.substr(i + 1, stop - i - 1));
    i = end == std::u16string_view::npos ? text.size() : end + 1;
  } else {
    size_t j = i;
    while (j < text.size() && !IsBlank(text[j])) ++j;
    program.assign(text.substr(i, j - i));
    i = j;
  }
  out.push_back(std::move(program));
  for (std::u16string& arg : SplitCommandLineArguments(text.substr(i))) out.push_back(std::move(arg));
  return out;
}

}  // namespace platform
