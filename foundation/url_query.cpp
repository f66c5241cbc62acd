// URL encoding and query splitting, in one pass over the text.
#include "foundation/url_query.h"

#include "platform/hex_text.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The head is what a greedy "(.+)\?" finds first: "." stops at a line end, so it is the text
// from the start of the first line that holds a "?" after its first character, up to that
// line's last "?".
std::string_view FindHead(std::string_view url) {
  size_t line_start = 0;
  while (line_start < url.size()) {
    size_t line_end = line_start;
    while (line_end < url.size() && !IsLineEnd(url[line_end])) ++line_end;
    const std::string_view line = url.substr(line_start, line_end - line_start);
    const size_t last = line.rfind('?');
    if (last != std::string_view::npos && last > 0) return line.substr(0, last);
    line_start = line_end + 1;
  }
  return {};
}

}  // namespace

std::string UrlEncode(std::string_view bytes) { return platform::PercentEncode(bytes, &IsUnreserved); }

ParsedUrl ParseUrlQuery(std::string_view url) {
  ParsedUrl parsed;
  parsed.head = std::string(FindHead(url));
  // Each run between separators gives at most one pair, as "([^?&]+)=([^?&]+)" matches it.
  size_t start = 0;
  while (start <= url.size()) {
    size_t end = url.find_first_of("?&", start);
    if (end == std::string_view::npos) end = url.size();
    const std::string_view run = url.substr(start, end - start);
    if (run.size() >= 3) {
      const size_t eq = run.rfind('=', run.size() - 2);
      if (eq != std::string_view::npos && eq > 0)
        parsed.params.insert_or_assign(std::string(run.substr(0, eq)), std::string(run.substr(eq + 1)));
    }
    start = end + 1;
  }
  return parsed;
}
