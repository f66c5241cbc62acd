// The WinHTTP stand-in: session, connection-and-request, send, receive, header queries and a
// pull-style body read, over cpp-httplib's client with TLS verification always on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::winhttp {

// The WinHTTP error numbers callers see.
inline constexpr uint32_t kErrorTimeout = 12002;
inline constexpr uint32_t kErrorInternal = 12004;
inline constexpr uint32_t kErrorInvalidUrl = 12005;
inline constexpr uint32_t kErrorUnrecognizedScheme = 12006;
inline constexpr uint32_t kErrorNameNotResolved = 12007;
inline constexpr uint32_t kErrorIncorrectHandleState = 12019;
inline constexpr uint32_t kErrorCannotConnect = 12029;
inline constexpr uint32_t kErrorConnectionError = 12030;
inline constexpr uint32_t kErrorHeaderNotFound = 12150;
inline constexpr uint32_t kErrorInvalidServerResponse = 12152;
inline constexpr uint32_t kErrorRedirectFailed = 12156;
inline constexpr uint32_t kErrorSecureFailure = 12175;

// Resolve, connect, send and receive time-outs in milliseconds; 0 means no limit. The receive
// time-out bounds every wait for data, so a stalled body ends the exchange.
struct Timeouts {
  int32_t resolve_ms = 0;
  int32_t connect_ms = 60000;
  int32_t send_ms = 30000;
  int32_t receive_ms = 30000;
};

// WinHttpCrackUrl's split. The path keeps the query.
struct UrlParts {
  bool secure = false;
  std::u16string host;
  uint16_t port = 0;
  std::u16string path;
};
inline constexpr size_t kMaxHostLength = 259;
inline constexpr size_t kMaxPathLength = 1299;

// Only http and https URLs with a host that fit the limits above; otherwise nullopt and the error.
std::optional<UrlParts> CrackUrl(std::u16string_view url, uint32_t& error);

// The current user's Internet proxy settings. Here they come from the environment: https_proxy
// (or HTTPS_PROXY, all_proxy) and http_proxy (or HTTP_PROXY) give the per-scheme proxy list
// "http=host:port;https=host:port", no_proxy the bypass list ("a.b;.c.d;<local>"). There is no
// automatic configuration script on this platform, so auto_config_url is always empty.
struct ProxyConfig {
  bool auto_detect = false;
  std::u16string auto_config_url;
  std::u16string proxy;
  std::u16string bypass;
};
ProxyConfig CurrentUserProxyConfig();

// Whether a host is on a bypass list ("host", ".suffix" or "*.suffix", "*", "<local>" for names
// without a dot).
bool ProxyBypassed(std::u16string_view host, std::u16string_view bypass);

// The session: user agent, time-outs and the CA trusted beside the system's. Its proxy is the
// machine's default (a direct connection); a request may be given a named proxy.
class Session {
 public:
  explicit Session(std::u16string user_agent) : user_agent_(std::move(user_agent)) {}
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
  void SetExtraCaFile(std::filesystem::path file) { extra_ca_file_ = std::move(file); }

  const std::u16string& user_agent() const { return user_agent_; }
  const Timeouts& timeouts() const { return timeouts_; }
  const std::filesystem::path& extra_ca_file() const { return extra_ca_file_; }

 private:
  std::u16string user_agent_;
  Timeouts timeouts_;
  std::filesystem::path extra_ca_file_;
};

// One request on a connection to the URL's host. Redirects are followed inside it (at most
// kMaxRedirects, only to http or https, never from https to http; 301, 302 and 303 turn a POST
// into a GET without a body), as WinHTTP's default policy does. The body is streamed: at most
// a few MiB wait in memory until the caller reads them.
class Request {
 public:
  static constexpr int kMaxRedirects = 5;

  Request(const Session& session, const UrlParts& url, std::u16string verb);
  ~Request();  // cancels a transfer in flight and waits for it
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Header lines "Name: value" separated by "\r\n"; a name given again replaces the earlier value.
  bool AddHeaders(std::u16string_view block);
  // A WinHTTP proxy list ("host:port", or "http=host:port;https=host:port") and bypass list for
  // the following sends; an empty list means a direct connection.
  bool SetProxy(std::u16string_view proxy, std::u16string_view bypass);

  // Connects, writes the request line, headers and the body, and waits for the answer. False when
  // the request could not be sent (name, connection, TLS); a server that then fails to answer
  // makes ReceiveResponse fail instead. A request may be sent again after a failed send.
  bool Send(std::string_view body);
  // False when no usable response arrived (time-out, closed connection, failed redirect).
  bool ReceiveResponse();

  // "HTTP/1.1 200 OK\r\nName: value\r\n...\r\n\r\n"; empty before a response.
  std::u16string RawHeaders() const;
  // The status code as decimal text; empty before a response.
  std::u16string StatusCodeText() const;

  // Bytes ready to read now, waiting for more when none are; 0 at the end of the body. False
  // when the transfer broke off (cut connection, stall beyond the receive time-out).
  bool QueryDataAvailable(uint32_t& bytes);
  // Up to size bytes of what QueryDataAvailable announced.
  bool ReadData(char* buffer, uint32_t size, uint32_t& read);

  // The error of the last failing call.
  uint32_t last_error() const { return last_error_; }

  struct Transfer;

 private:
  bool Fail(uint32_t error);

  const Session& session_;
  UrlParts url_;
  std::string verb_;
  std::vector<std::pair<std::string, std::string>> headers_;  // in the order added, UTF-8
  std::string proxy_;
  std::string bypass_;
  std::shared_ptr<Transfer> transfer_;
  uint32_t last_error_ = 0;
};

}  // namespace platform::winhttp
