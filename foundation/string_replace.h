// Search-and-replace on narrow text.
#pragma once

#include <string>
#include <string_view>

// Every occurrence of `search`, scanning on after each inserted replacement, so a replacement
// that holds the search text is not replaced again. An empty search changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);
std::string EraseAll(std::string_view text, std::string_view search);
