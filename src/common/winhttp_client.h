// WinHttpClient: one HTTP or HTTPS request over the WinHTTP stand-in, the installer's second
// transport beside libcurl. Built, given its body and headers, run once, read, destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/winhttp.h"
#include "src/common/http_response.h"

class WinHttpClient {
 public:
  using ProgressCallback = std::function<void(double percent)>;
  // Takes body bytes as they arrive; a non-zero Win32 error stops the read and is recorded.
  using BodySink = std::function<uint32_t(const char* data, size_t size)>;

  WinHttpClient(std::u16string url, ProgressCallback progress);
  ~WinHttpClient();
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  // Before Request.
  void SetRequestBody(std::string body) { request_body_ = std::move(body); }
  void SetExtraHeaders(std::u16string headers) { extra_headers_ = std::move(headers); }
  void SetTimeouts(const platform::winhttp::Timeouts& timeouts) { timeouts_ = timeouts; }
  // Streams the body to the sink instead of holding it (raw mode); the response body stays empty.
  // Without a sink at most kMaxReplyBodyBytes are held: a longer body ends the read with
  // ERROR_INSUFFICIENT_BUFFER.
  void SetBodySink(BodySink sink) { body_sink_ = std::move(sink); }

  // raw_mode true keeps the body as bytes only; false also decodes it to text. verb: "GET",
  // "POST", "get" or "post". The outcome is read from the object afterwards.
  void Request(bool raw_mode, const std::u16string& verb);

  // The status code as text, or "404" when no status was received.
  std::u16string GetStatusCode() const;
  // Calls the progress callback with received × 100 ÷ content length; false when there is no
  // callback or no content length.
  bool ReportProgress(uint64_t received);

  const std::u16string& raw_response_header() const { return raw_response_header_; }
  const std::u16string& response_text() const { return response_text_; }
  std::string_view response_body() const { return response_body_; }
  const std::u16string& charset() const { return charset_; }
  uint64_t content_length() const { return content_length_; }
  uint32_t last_error() const { return last_error_; }

 private:
  // One attempt; true when a response arrived (whatever its status), which ends the request.
  bool Attempt(platform::winhttp::Request& request, bool raw_mode);
  void SeekProxy(platform::winhttp::Request& request);
  void ReadBody(platform::winhttp::Request& request);
  void DecodeBody();

  std::optional<platform::winhttp::Session> session_;
  std::u16string url_;
  std::u16string raw_response_header_;
  std::u16string response_text_;
  std::u16string charset_ = u"utf-8";
  std::string response_body_;
  ProgressCallback progress_;
  uint64_t content_length_ = 0;
  std::string request_body_;
  std::u16string extra_headers_;
  uint32_t last_error_ = 0;
  std::u16string status_text_;
  std::u16string user_agent_ = u"velmora_install";
  platform::winhttp::Timeouts timeouts_;
  BodySink body_sink_;
};
