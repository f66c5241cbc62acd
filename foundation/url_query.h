// Percent-encoding of URL parameters and the split of a pseudo-protocol URL into head and pairs.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

struct ParsedUrl {
  std::string head;  // the text before the last "?" of the first line that has one; empty if none
  std::unordered_map<std::string, std::string> params;
};

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper-case hex).
std::string UrlEncode(std::string_view bytes);

// Pairs are "key=value" pieces between "?" and "&" anywhere in the URL, head included: the key
// runs to the last "=" that has a character after it. A later key wins; nothing is decoded.
// One linear pass: URLs come from the command line and may be of any length.
ParsedUrl ParseUrlQuery(std::string_view url);
