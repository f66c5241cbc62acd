// The WinHTTP client's request: up to three attempts, a proxy from the user's settings after a
// failed send, the charset and length from the header, the body read chunk by chunk.
#include "src/common/winhttp_client.h"

#include <charconv>
#include <limits>

#include "foundation/deployment_settings.h"
#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "platform/win32_error.h"
#include "src/common/header_match.h"

namespace {

constexpr int kAttempts = 3;
constexpr size_t kInitialBuffer = 10240;

}  // namespace

WinHttpClient::WinHttpClient(std::u16string url, ProgressCallback progress)
    : url_(std::move(url)), progress_(std::move(progress)) {}

WinHttpClient::~WinHttpClient() = default;

std::u16string WinHttpClient::GetStatusCode() const { return status_text_.empty() ? u"404" : status_text_; }

bool WinHttpClient::ReportProgress(uint64_t received) {
  if (!progress_ || content_length_ == 0) return false;
  progress_(static_cast<double>(received) * 100.0 / static_cast<double>(content_length_));
  return true;
}

void WinHttpClient::Request(bool raw_mode, const std::u16string& verb) {
  if (url_.empty()) {
    last_error_ = platform::kErrorPathNotFound;
    return;
  }
  std::u16string method;
  if (verb == u"get" || verb == u"GET") {
    method = u"GET";
  } else if (verb == u"post" || verb == u"POST") {
    method = u"POST";
  } else {
    last_error_ = platform::kErrorInvalidParameter;
    return;
  }
  if (!session_) session_.emplace(user_agent_);
  session_->SetTimeouts(timeouts_);
  // The deployment's CA is trusted beside the system's; verification itself is never off.
  if (auto ca = deployment::GetFile(deployment::kCaFile)) session_->SetExtraCaFile(*ca);

  uint32_t error = 0;
  const auto url = platform::winhttp::CrackUrl(url_, error);
  if (!url) {
    last_error_ = error;
    return;
  }
  platform::winhttp::Request request(*session_, *url, method);
  for (int attempt = 0; attempt < kAttempts; ++attempt)
    if (Attempt(request, raw_mode)) return;
}

bool WinHttpClient::Attempt(platform::winhttp::Request& request, bool raw_mode) {
  // The block replaces what an earlier attempt added, so a retry sends the same headers.
  if (!extra_headers_.empty() && !request.AddHeaders(extra_headers_)) last_error_ = request.last_error();
  // The stand-in writes the body with the request itself (one write, as here).
  if (!request.Send(request_body_)) {
    last_error_ = request.last_error();
    SeekProxy(request);
    return false;
  }
  if (!request.ReceiveResponse()) {
    last_error_ = request.last_error();
    return false;
  }
  raw_response_header_ = request.RawHeaders();
  if (auto found = MatchPrefixedRuns(raw_response_header_, u"charset=", IsCharsetChar); !found.empty())
    charset_ = found.front();
  if (auto found = MatchPrefixedRuns(raw_response_header_, u"Content-Length: ", IsDigitChar); !found.empty()) {
    // Read whole: a body above 2 GiB still gets a true percentage.
    const std::string digits = WideToUtf8(found.front());
    uint64_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc::result_out_of_range)
      value = std::numeric_limits<uint64_t>::max();
    content_length_ = value;
  }
  status_text_ = request.StatusCodeText();
  ReadBody(request);
  if (!raw_mode) DecodeBody();
  return true;
}

void WinHttpClient::SeekProxy(platform::winhttp::Request& request) {
  // There are no automatic configuration scripts here, so only a named proxy applies; the next
  // attempt sends through it.
  const platform::winhttp::ProxyConfig config = platform::winhttp::CurrentUserProxyConfig();
  if (!config.proxy.empty() && !request.SetProxy(config.proxy, config.bypass)) last_error_ = request.last_error();
}

void WinHttpClient::ReadBody(platform::winhttp::Request& request) {
  response_body_.clear();
  if (!body_sink_) response_body_.reserve(kInitialBuffer);
  uint64_t received = 0;
  std::string chunk;
  for (;;) {
    uint32_t available = 0;
    if (!request.QueryDataAvailable(available)) {
      last_error_ = request.last_error();
      break;
    }
    ReportProgress(received);
    if (available == 0) break;
    chunk.resize(available + 1);
    uint32_t read = 0;
    // A failed read ends the body with its error: a short body never passes for a whole one.
    if (!request.ReadData(chunk.data(), available, read)) {
      last_error_ = request.last_error();
      break;
    }
    if (body_sink_) {
      if (const uint32_t sink_error = body_sink_(chunk.data(), read); sink_error != 0) {
        last_error_ = sink_error;
        break;
      }
    } else {
      if (response_body_.size() + read > kMaxReplyBodyBytes) {
        last_error_ = platform::kErrorInsufficientBuffer;
        break;
      }
      if (response_body_.size() + read + 1 > response_body_.capacity()) {
        size_t capacity = std::max(response_body_.capacity(), kInitialBuffer);
        while (response_body_.size() + read + 1 > capacity) capacity *= 2;
        response_body_.reserve(capacity);
      }
      response_body_.append(chunk.data(), read);
    }
    received += read;
  }
  ReportProgress(received);
}

void WinHttpClient::DecodeBody() {
  const bool utf8 = platform::StartsWithIgnoringAsciiCase(charset_, u"utf-8");
  std::u16string text = utf8 ? Utf8ToWide(response_body_) : AnsiToWide(response_body_);
  if (text.empty() && !response_body_.empty()) text = AnsiToWide(response_body_);
  if (text.empty() && !response_body_.empty()) return;
  // As the text ends at the first zero character, a body holding a zero byte is cut there.
  if (const size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
  response_text_ = std::move(text);
}
