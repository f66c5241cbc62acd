// Search-and-replace on narrow text.
#include "foundation/string_replace.h"

// Works on one copy of the text, finding and replacing in place; erasing is the same walk with an
// empty replacement.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
  std::string out(text);
  // An empty search matches at every position, so the loop below would never end.
  if (search.empty()) return out;
  for (size_t pos = out.find(search); pos != std::string::npos; pos = out.find(search, pos)) {
    out.replace(pos, search.size(), replacement);
    pos += replacement.size();
  }
  return out;
}

std::string EraseAll(std::string_view text, std::string_view search) { return ReplaceAll(text, search, ""); }
