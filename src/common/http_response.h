// HttpResponse: the result of every HTTP helper, and the two success rules its callers apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The most of a reply body that any helper keeps in memory (API replies are a few KiB); a longer
// body fails its request.
inline constexpr size_t kMaxReplyBodyBytes = 4 * 1024 * 1024;

struct HttpResponse {
  std::string body;    // the POST's reply; empty for the GETs, whose body goes into a file
  std::string header;  // every header line with its line end, status line first
  int32_t http_code = 0;   // 0 when no response came (WinHTTP: 404)
  int32_t error_code = 0;  // libcurl result, Win32/WinHTTP error, or errno

  // The download rule: a status below 400 and no error.
  bool Succeeded() const { return http_code < 400 && error_code == 0; }
  // The POST rule: the download rule and a body.
  bool PostSucceeded() const { return Succeeded() && !body.empty(); }
};
