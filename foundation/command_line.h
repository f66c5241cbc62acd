// The command lines the installer builds for the programs of its product family.
// Each option is "--name " followed by its value in double quotes and a blank.
#pragma once

#include <map>
#include <string>
#include <string_view>

// The value (UTF-8) in double quotes with one trailing blank, quoted so that the Windows
// command-line rules (platform/command_line_split.h) give it back unchanged: a quote is escaped
// by a backslash, and backslashes are doubled only where a quote follows them.
std::u16string QuoteArgument(std::string_view value);

// The options in byte-wise key order: --name "value" --name2 "value2" (each pair ends in a blank).
std::u16string BuildCommandLine(const std::map<std::string, std::string>& options);
