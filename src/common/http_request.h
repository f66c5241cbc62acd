// The HTTP request helpers: every single exchange outside the multi-slice downloader, over
// libcurl or the WinHTTP client, synchronous, each reported once as a "cgi_monitor" event.
// Every helper has a connect time-out and a stall bound (deployment settings
// http_connect_timeout_ms, http_stall_timeout_ms), follows at most five redirects (never from
// https to http), and verifies TLS with the deployment's CA trusted beside the system's.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/common/http_response.h"

// Sent in "Zuv-Access-Businessid" by every API POST.
inline constexpr const char* kBusinessId = "velmora_pc";

// Resolve, connect, send and receive time-outs in milliseconds.
struct WinHttpTimeouts {
  int32_t resolve_ms = 0;
  int32_t connect_ms = 60000;
  int32_t send_ms = 30000;
  int32_t receive_ms = 30000;
};

using DownloadProgress = std::function<void(double percent)>;

// GETs write the body into the target only when the exchange succeeded with a 2xx status: it
// arrives in a temporary file beside it that replaces the target durably at the end
// (platform::ReplacementFile), so an error page or a broken-off body never stands as the
// downloaded file. A GET that ends on a redirect it did not follow fails (error_code set). A
// symbolic link or a folder at the target is refused before the request (error_code 5, no event)
// and again at the move. With `max_bytes` (0 or more) a body, or
// an announced length, above it fails the GET (error_code 223, file too large).
HttpResponse WinHttpGet(const std::u16string& url, const std::u16string& target, const DownloadProgress& progress,
                        std::optional<WinHttpTimeouts> timeouts = std::nullopt, int64_t max_bytes = -1);
HttpResponse WinHttpDownload(const std::string& url, const std::u16string& target, const DownloadProgress& progress,
                             std::optional<WinHttpTimeouts> timeouts = std::nullopt, int64_t max_bytes = -1);
HttpResponse WinHttpPost(const std::string& url, const std::string& body, const std::string& content_type);

// POST of the body with no Content-Type, its Content-Length and the business id.
HttpResponse CurlPost(const std::string& url, const std::string& body);
// POST with the caller's header list (which the caller keeps and frees).
HttpResponse CurlPostWithHeaders(const std::string& url, curl_slist* headers, const std::string& body);
// GET into the target. A target that cannot be opened gives http_code 0 and error_code errno,
// with no request and no event.
HttpResponse CurlDownload(const std::string& url, const std::u16string& target);
// multipart/form-data POST: "cache-control:" = "no-cache", "content-type:" =
// "multipart/form-data", then the file as part "file" named "data" (empty when unreadable).
HttpResponse CurlUploadFile(const std::string& url, const std::u16string& file);

// "https://" + the API host (or the test API host) + path, from the deployment settings.
std::string ApiUrl(const std::string& path);
std::string TestApiUrl(const std::string& path);
// The test URL when "api_debug_mode" is on and the test URL is not empty, else the production URL.
// Read afresh at every call.
std::string SelectApiUrl(const std::string& production_url, const std::string& test_url);
