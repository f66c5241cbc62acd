// Prefix-and-run matching over response headers.
#include "src/common/header_match.h"

#include "platform/ascii_case.h"

// Finds the distinct runs of characters that follow a fixed prefix in a header. MatchPrefixedRuns
// scans the text and takes one of the two character tests as a function pointer to decide how far
// a run reaches.
bool IsCharsetChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

bool IsDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }

std::vector<std::u16string> MatchPrefixedRuns(std::u16string_view text, std::u16string_view prefix,
                                              bool (*in_class)(char16_t)) {
  std::vector<std::u16string> found;
  if (prefix.empty() || text.empty()) return found;
  size_t pos = 0;
  // Strictly less, so at least one character follows the prefix and the index below stays in
  // range.
  while (pos + prefix.size() < text.size()) {
    if (!platform::EqualsIgnoringAsciiCase(text.substr(pos, prefix.size()), prefix) ||
        !in_class(text[pos + prefix.size()])) {
      ++pos;
      continue;
    }
    size_t end = pos + prefix.size();
    while (end < text.size() && in_class(text[end])) ++end;
    const std::u16string_view run = text.substr(pos + prefix.size(), end - pos - prefix.size());
    bool known = false;
    for (const std::u16string& f : found) known = known || platform::EqualsIgnoringAsciiCase(f, run);
    if (!known) found.emplace_back(run);
    // end is past pos, so the scan always advances.
    pos = end;
  }
  return found;
}
