// Splitting a Windows command-line text back into its arguments, by the rules the C run-time and
// CommandLineToArgvW apply, so a program started here sees the argv its Windows twin would see.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments part of a command line (everything after the program name):
// - blanks and tabs outside quotes separate arguments;
// - 2n backslashes before a double quote give n backslashes, and the quote opens or closes a quoted
//   part; 2n+1 backslashes before a quote give n backslashes and a literal quote;
// - backslashes not followed by a quote are literal;
// - inside a quoted part, two double quotes in a row give one literal quote (the part stays open);
// - "" alone is an empty argument.
std::vector<std::u16string> SplitCommandLineArguments(std::u16string_view text);

// A whole command line: the program name first, which ends at the next double quote when it starts
// with one and at the next blank or tab otherwise (no backslash escapes), then the arguments.
std::vector<std::u16string> SplitCommandLine(std::u16string_view text);

}  // namespace platform
