// The command lines the installer builds for the programs of its product family.
// Each option is "--name " followed by its value in double quotes and a blank.
#pragma once

#include <map>
#include <string>
#include <string_view>

// The value (UTF-8) in double quotes with one trailing blank. Every backslash is doubled and
// every quote escaped by a backslash: the form the family's programs read back.
std::u16string QuoteArgument(std::string_view value);

// The options in byte-wise key order: --name "value" --name2 "value2" (each pair ends in a blank).
std::u16string BuildCommandLine(const std::map<std::string, std::string>& options);
