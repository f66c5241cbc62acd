// The request helpers over libcurl and the WinHTTP client, with their bounds, the redirect
// policy, the file handling of the GETs and the monitor event of every exchange.
#include "src/common/http_request.h"

#include <chrono>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "foundation/deployment_settings.h"
#include "foundation/path_manager.h"
#include "foundation/text_convert.h"
#include "foundation/tls_trust.h"
#include "platform/file_replace.h"
#include "platform/host_file.h"
#include "platform/special_host.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "platform/winhttp.h"
#include "src/common/cgi_monitor.h"
#include "src/common/winhttp_client.h"

namespace {

constexpr long kMaxRedirects = 5;

int64_t ConnectBoundMs() { return deployment::GetInt(deployment::kHttpConnectTimeoutMs, 60000); }
int64_t StallBoundMs() { return deployment::GetInt(deployment::kHttpStallTimeoutMs, 30000); }

bool Is2xx(int32_t code) { return code >= 200 && code < 300; }
bool Is3xx(int32_t code) { return code >= 300 && code < 400; }

// The rule every download's target follows (platform::DownloadTargetError): 0, or the errno
// of a refusal (a link or a folder at the target), checked before any byte is fetched.
int TargetErrno(const std::filesystem::path& host) { return platform::DownloadTargetError(host) == 0 ? 0 : EACCES; }

// A body on its way to its target: written to a file of its own beside the target, which
// replaces the target only once the whole body is there.
class PartFile {
 public:
  // Nothing, with the errno, when the target cannot take a file.
  static std::unique_ptr<PartFile> Open(const std::u16string& target, int& error) {
    const auto host = platform::ToHostPath(target);
    if (!host || host->empty()) {
      error = ENOENT;
      return nullptr;
    }
    if ((error = TargetErrno(*host)) != 0) return nullptr;
    uint32_t win32_error = 0;
    std::optional<platform::ReplacementFile> file = platform::ReplacementFile::Create(*host, &win32_error);
    if (!file) {
      error = errno != 0 ? errno : EIO;
      return nullptr;
    }
    return std::unique_ptr<PartFile>(new PartFile(*host, std::move(*file)));
  }

  // 0, or the Win32 error.
  uint32_t Write(const char* data, size_t size) { return file_.Write(data, size); }
  // 0, or the Win32 error of the failed sync or rename, or of a refusal (a link put there meanwhile).
  uint32_t Commit() {
    if (TargetErrno(target_) != 0) return platform::kErrorAccessDenied;
    return file_.Commit();
  }

 private:
  PartFile(std::filesystem::path target, platform::ReplacementFile file)
      : target_(std::move(target)), file_(std::move(file)) {}

  std::filesystem::path target_;
  platform::ReplacementFile file_;
};

size_t CurlWriteHeader(char* data, size_t size, size_t count, void* user) {
  static_cast<HttpResponse*>(user)->header.append(data, size * count);
  return size * count;
}

CURLcode TrustDeploymentCaCallback(CURL*, void* ssl_ctx, void*) {
  return TrustDeploymentCa(ssl_ctx) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// One libcurl exchange with what every helper sets: verification with the deployment CA, the
// connect time-out, the redirect policy, and a stall watch that ends the transfer when no byte
// has moved either way for the stall bound.
class CurlCall {
 public:
  CurlCall(const std::string& url, HttpResponse& response)
      : response_(response), stall_ms_(StallBoundMs()), never_resolves_(NeverResolves(url)) {
    platform::IgnoreBrokenPipeSignal();
    const bool https = url.rfind("https://", 0) == 0 || url.rfind("HTTPS://", 0) == 0;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_FUNCTION, TrustDeploymentCaCallback);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectBoundMs()));
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    // A redirected POST stays a POST with its body: its own Content-Length header goes along.
    curl_easy_setopt(curl_, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, CurlWriteHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &response_);
  }
  ~CurlCall() { curl_easy_cleanup(curl_); }
  CurlCall(const CurlCall&) = delete;
  CurlCall& operator=(const CurlCall&) = delete;

  CURL* get() const { return curl_; }

  // Keeps the body in response.body, at most kMaxReplyBodyBytes of it: a longer one (announced
  // or streamed) ends the exchange with CURLE_FILESIZE_EXCEEDED.
  void KeepBody() {
    curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBodyBytes));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteToBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  }

  void Perform() {
    last_move_ = std::chrono::steady_clock::now();
    const CURLcode code = never_resolves_ ? CURLE_COULDNT_RESOLVE_HOST : curl_easy_perform(curl_);
    response_.error_code = stalled_ ? CURLE_OPERATION_TIMEDOUT : body_too_large_ ? CURLE_FILESIZE_EXCEEDED : code;
    long http = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &http);
    response_.http_code = static_cast<int32_t>(http);
  }

 private:
  static bool NeverResolves(const std::string& url) {
    CURLU* parts = curl_url();
    char* host = nullptr;
    const bool never = parts != nullptr && curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                       curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                       platform::IsNeverResolvingHost(host);
    curl_free(host);
    curl_url_cleanup(parts);
    return never;
  }

  static size_t WriteToBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlCall*>(user);
    std::string& body = self->response_.body;
    if (body.size() + size * count > kMaxReplyBodyBytes) {
      self->body_too_large_ = true;
      return 0;
    }
    body.append(data, size * count);
    return size * count;
  }

  static int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* self = static_cast<CurlCall*>(user);
    (void)dltotal;
    (void)ultotal;
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != self->down_ || ulnow != self->up_) {
      self->down_ = dlnow;
      self->up_ = ulnow;
      self->last_move_ = now;
      return 0;
    }
    if (now - self->last_move_ >= std::chrono::milliseconds(self->stall_ms_)) {
      self->stalled_ = true;
      return 1;
    }
    return 0;
  }

  CURL* curl_ = curl_easy_init();
  HttpResponse& response_;
  int64_t stall_ms_;
  curl_off_t down_ = 0;
  curl_off_t up_ = 0;
  std::chrono::steady_clock::time_point last_move_;
  bool stalled_ = false;
  bool body_too_large_ = false;
  // Names of the ".invalid" domain fail at once, without a resolver that may take its time-out.
  bool never_resolves_ = false;
};

WinHttpTimeouts BoundTimeouts() {
  WinHttpTimeouts t;
  t.connect_ms = static_cast<int32_t>(ConnectBoundMs());
  t.send_ms = t.receive_ms = static_cast<int32_t>(StallBoundMs());
  return t;
}

platform::winhttp::Timeouts ToClientTimeouts(const WinHttpTimeouts& t) {
  return {t.resolve_ms, t.connect_ms, t.send_ms, t.receive_ms};
}

int32_t StatusOf(const WinHttpClient& client) {
  const std::string text = WideToUtf8(client.GetStatusCode());
  int32_t code = 404;
  std::from_chars(text.data(), text.data() + text.size(), code);
  return code;
}

}  // namespace

HttpResponse WinHttpGet(const std::u16string& url, const std::u16string& target, const DownloadProgress& progress,
                        std::optional<WinHttpTimeouts> timeouts, int64_t max_bytes) {
  HttpResponse response;
  if (const auto host = platform::ToHostPath(target); host && TargetErrno(*host) != 0) {
    response.error_code = static_cast<int32_t>(platform::kErrorAccessDenied);
    return response;
  }
  CgiMonitor monitor(WideToUtf8(url));
  WinHttpClient client(url, progress);
  client.SetTimeouts(ToClientTimeouts(timeouts.value_or(BoundTimeouts())));
  std::unique_ptr<PartFile> file;
  uint64_t received = 0;
  client.SetBodySink([&](const char* data, size_t size) -> uint32_t {
    if (!Is2xx(StatusOf(client))) return 0;  // an error page is read and dropped
    // More than the caller said the file has ends the download, whatever the server announced.
    received += size;
    if (max_bytes >= 0 && (received > static_cast<uint64_t>(max_bytes) ||
                           client.content_length() > static_cast<uint64_t>(max_bytes)))
      return platform::kErrorFileTooLarge;
    if (!file) {
      int error = 0;
      file = PartFile::Open(target, error);
      if (!file) return platform::Win32ErrorFromErrno(error);
    }
    return file->Write(data, size);
  });
  client.Request(true, u"GET");
  response.header = WideToUtf8(client.raw_response_header());
  response.http_code = StatusOf(client);
  response.error_code = static_cast<int32_t>(client.last_error());
  if (response.error_code == 0 && Is3xx(response.http_code))
    response.error_code = static_cast<int32_t>(platform::winhttp::kErrorRedirectFailed);
  if (file && response.error_code == 0 && Is2xx(response.http_code)) {
    if (const uint32_t error = file->Commit(); error != 0) response.error_code = static_cast<int32_t>(error);
  }
  file.reset();
  monitor.Report(response);
  return response;
}

HttpResponse WinHttpDownload(const std::string& url, const std::u16string& target, const DownloadProgress& progress,
                             std::optional<WinHttpTimeouts> timeouts, int64_t max_bytes) {
  return WinHttpGet(Utf8ToWide(url), target, progress, timeouts, max_bytes);
}

HttpResponse WinHttpPost(const std::string& url, const std::string& body, const std::string& content_type) {
  HttpResponse response;
  CgiMonitor monitor(url, body);
  WinHttpClient client(Utf8ToWide(url), nullptr);
  client.SetRequestBody(body);
  client.SetExtraHeaders(Utf8ToWide(fmt::format("Content-Length: {}\r\nContent-Type: {}\r\nZuv-Access-Businessid: {}\r\n",
                                                body.size(), content_type, kBusinessId)));
  client.SetTimeouts(ToClientTimeouts(BoundTimeouts()));
  client.Request(false, u"POST");
  response.http_code = StatusOf(client);
  response.body = WideToUtf8(client.response_text());
  response.header = WideToUtf8(client.raw_response_header());
  response.error_code = static_cast<int32_t>(client.last_error());
  monitor.Report(response);
  return response;
}

HttpResponse CurlPost(const std::string& url, const std::string& body) {
  // "Content-Type: " with no value keeps libcurl from adding its form-urlencoded type.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: ");
  headers = curl_slist_append(headers, fmt::format("Content-Length: {}", body.size()).c_str());
  headers = curl_slist_append(headers, fmt::format("Zuv-Access-Businessid: {}", kBusinessId).c_str());
  HttpResponse response = CurlPostWithHeaders(url, headers, body);
  curl_slist_free_all(headers);
  return response;
}

HttpResponse CurlPostWithHeaders(const std::string& url, curl_slist* headers, const std::string& body) {
  HttpResponse response;
  CgiMonitor monitor(url, body);
  {
    CurlCall call(url, response);
    curl_easy_setopt(call.get(), CURLOPT_HTTPHEADER, headers);
    call.KeepBody();
    curl_easy_setopt(call.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(call.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(call.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    call.Perform();
  }
  monitor.Report(response);
  return response;
}

namespace {

struct DownloadSink {
  CURL* curl;
  PartFile* file;
};

size_t CurlWriteToPart(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  long code = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &code);
  if (!Is2xx(static_cast<int32_t>(code))) return size * count;  // an error page is read and dropped
  return sink->file->Write(data, size * count) == 0 ? size * count : 0;
}

}  // namespace

HttpResponse CurlDownload(const std::string& url, const std::u16string& target) {
  HttpResponse response;
  CgiMonitor monitor(url);
  int open_error = 0;
  std::unique_ptr<PartFile> file = PartFile::Open(target, open_error);
  if (!file) {
    response.error_code = open_error;
    return response;
  }
  {
    CurlCall call(url, response);
    DownloadSink sink{call.get(), file.get()};
    curl_easy_setopt(call.get(), CURLOPT_WRITEFUNCTION, CurlWriteToPart);
    curl_easy_setopt(call.get(), CURLOPT_WRITEDATA, &sink);
    call.Perform();
  }
  // A redirect without a place to go (or one refused) is no download.
  if (response.error_code == CURLE_OK && Is3xx(response.http_code)) response.error_code = CURLE_HTTP_RETURNED_ERROR;
  if (response.error_code == CURLE_OK && Is2xx(response.http_code) && file->Commit() != 0)
    response.error_code = CURLE_WRITE_ERROR;
  file.reset();
  monitor.Report(response);
  return response;
}

HttpResponse CurlUploadFile(const std::string& url, const std::u16string& file) {
  HttpResponse response;
  CurlCall call(url, response);
  curl_mime* form = curl_mime_init(call.get());
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "cache-control:");
  curl_mime_data(part, "no-cache", CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(form);
  curl_mime_name(part, "content-type:");
  curl_mime_data(part, "multipart/form-data", CURL_ZERO_TERMINATED);
  std::string contents;
  if (const auto host = platform::ToHostPath(file)) {
    std::ifstream in(*host, std::ios::binary);
    if (in) contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) contents.clear();
  }
  part = curl_mime_addpart(form);
  curl_mime_name(part, "file");
  curl_mime_filename(part, "data");
  curl_mime_type(part, "application/octet-stream");
  curl_mime_data(part, contents.data(), contents.size());
  // The event names the file's size, never its contents.
  CgiMonitor monitor(url, fmt::format("[file of {} bytes]", contents.size()));
  curl_easy_setopt(call.get(), CURLOPT_MIMEPOST, form);
  call.KeepBody();
  call.Perform();
  curl_mime_free(form);
  monitor.Report(response);
  return response;
}

std::string ApiUrl(const std::string& path) { return "https://" + deployment::Get(deployment::kApiHost) + path; }

std::string TestApiUrl(const std::string& path) {
  return "https://" + deployment::Get(deployment::kTestApiHost) + path;
}

std::string SelectApiUrl(const std::string& production_url, const std::string& test_url) {
  return PathManager::Instance().IsApiDebugMode() && !test_url.empty() ? test_url : production_url;
}
