// WinHTTP over cpp-httplib. Each send runs the exchange on a worker thread that hands body
// chunks through a small bounded queue, so the caller pulls the body the way WinHTTP gives it
// (query available, read) and a large body never sits in memory whole.
#include "platform/winhttp.h"

#include <netdb.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "platform/ascii_case.h"
#include "platform/host_file.h"
#include "platform/special_host.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace platform::winhttp {
namespace {

// Carries out HTTP requests on a worker thread while the caller pulls the results. Send copies the
// request's settings into an Exchange, starts the worker and waits until a final answer or an end
// is known; ReceiveResponse then reports which it was, and the body is drained by alternating
// QueryDataAvailable and ReadData. Both threads meet in the Transfer, under its mutex and one
// condition variable. Redirects are followed inside the worker, so the caller sees only the last
// response. Destroying the request cancels the worker and waits for it.
constexpr size_t kMaxQueuedBytes = 4 << 20;
// One day in milliseconds, which stands in for "no time-out" where a setting is zero or negative.
constexpr int64_t kNoLimitMs = 24LL * 3600 * 1000;

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// "http://host:port/", "host:port" -> host and port.
bool SplitHostPort(std::string entry, std::string& host, int& port) {
  if (const size_t scheme = entry.find("://"); scheme != std::string::npos) entry = entry.substr(scheme + 3);
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  if (const size_t at = entry.rfind('@'); at != std::string::npos) entry = entry.substr(at + 1);
  const size_t colon = entry.rfind(':');
  if (colon == std::string::npos) {
    host = entry;
    port = 80;
  } else {
    host = entry.substr(0, colon);
    port = std::atoi(entry.c_str() + colon + 1);
  }
  return !host.empty() && port > 0 && port < 65536;
}

// The proxy of a WinHTTP proxy list for a scheme: its "scheme=" entry, else a bare entry.
bool PickProxy(const std::string& list, bool secure, std::string& host, int& port) {
  // With "http=a:1;https=b:2;c:3" a secure request takes b:2 and a plain one a:1. The bare c:3
  // serves a scheme that has no entry of its own.
  std::string bare;
  std::string chosen;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find_first_of("; ", start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = Trim(std::string_view(list).substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (bare.empty()) bare = entry;
    } else if (EqualsIgnoringAsciiCase(entry.substr(0, eq), std::string(secure ? "https" : "http"))) {
      chosen = entry.substr(eq + 1);
    }
  }
  if (chosen.empty()) chosen = bare;
  return !chosen.empty() && SplitHostPort(chosen, host, port);
}

// A variable that is set but empty is passed over, so the next name in the list still gets its
// turn.
const char* GetEnv(std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (const char* v = std::getenv(n); v && *v) return v;
  return nullptr;
}

// Used only after a connection has failed, to tell an unknown name from a host that did not
// accept.
bool NameResolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (result) freeaddrinfo(result);
  return rc == 0;
}

// The extra certificate file adds to the system's default authorities and does not replace them.
// The caller takes over the store.
X509_STORE* MakeTrustStore(const std::filesystem::path& extra_ca) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_set_default_paths(store);
  if (!extra_ca.empty()) X509_STORE_load_file(store, extra_ca.c_str());
  return store;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Location against the URL it came from: absolute, scheme-relative, absolute path or relative.
std::optional<UrlParts> ResolveLocation(const UrlParts& base, const std::string& location) {
  uint32_t error = 0;
  if (location.find("://") != std::string::npos) return CrackUrl(Utf8ToUtf16(location), error);
  UrlParts next = base;
  if (location.rfind("//", 0) == 0) return CrackUrl((base.secure ? u"https:" : u"http:") + Utf8ToUtf16(location), error);
  if (!location.empty() && location[0] == '/') {
    next.path = Utf8ToUtf16(location);
  } else {
    // The query is cut off first, because a slash inside it must not count as a folder. From
    // "/x/y?q=a/b" the location "z" leads to "/x/z".
    std::u16string dir = base.path.substr(0, base.path.find(u'?'));
    dir = dir.substr(0, dir.rfind(u'/') + 1);
    next.path = (dir.empty() ? u"/" : dir) + Utf8ToUtf16(location);
  }
  return next;
}

}  // namespace

std::optional<UrlParts> CrackUrl(std::u16string_view url, uint32_t& error) {
  UrlParts parts;
  size_t rest = 0;
  const auto starts_with = [&](std::u16string_view prefix) { return StartsWithIgnoringAsciiCase(url, prefix); };
  if (starts_with(u"https://")) {
    parts.secure = true;
    rest = 8;
  } else if (starts_with(u"http://")) {
    rest = 7;
  } else {
    error = url.find(u"://") == std::u16string_view::npos ? kErrorInvalidUrl : kErrorUnrecognizedScheme;
    return std::nullopt;
  }
  const size_t path_at = url.find_first_of(u"/?", rest);
  std::u16string authority(url.substr(rest, path_at == std::u16string_view::npos ? std::u16string_view::npos : path_at - rest));
  if (const size_t at = authority.rfind(u'@'); at != std::u16string::npos) authority = authority.substr(at + 1);
  parts.port = parts.secure ? 443 : 80;
  const size_t colon = authority.rfind(u':');
  // A colon inside brackets belongs to an IPv6 address. In "[::1]:8080" the last colon follows the
  // bracket and starts the port; in "[::1]" it does not.
  const size_t bracket = authority.rfind(u']');
  if (colon != std::u16string::npos && (bracket == std::u16string::npos || colon > bracket)) {
    const std::u16string port_text = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
    // A colon with nothing after it, as in "host:", keeps the scheme's default port.
    if (!port_text.empty()) {
      uint32_t port = 0;
      for (char16_t c : port_text) {
        // The range is tested before each further digit, so a long digit string is refused before
        // the number can overflow. A value that passes the limit on its last digit, such as 70000,
        // is caught after the loop.
        if (c < u'0' || c > u'9' || port > 65535) {
          error = kErrorInvalidUrl;
          return std::nullopt;
        }
        port = port * 10 + (c - u'0');
      }
      if (port == 0 || port > 65535) {
        error = kErrorInvalidUrl;
        return std::nullopt;
      }
      parts.port = static_cast<uint16_t>(port);
    }
  }
  parts.host = authority;
  parts.path = path_at == std::u16string_view::npos ? u"/" : std::u16string(url.substr(path_at));
  if (!parts.path.empty() && parts.path[0] == u'?') parts.path = u"/" + parts.path;
  if (parts.host.empty() || parts.host.size() > kMaxHostLength || parts.path.size() > kMaxPathLength) {
    error = kErrorInvalidUrl;
    return std::nullopt;
  }
  return parts;
}

ProxyConfig CurrentUserProxyConfig() {
  ProxyConfig config;
  std::string list;
  if (const char* https = GetEnv({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}))
    list += std::string("https=") + https;
  if (const char* http = GetEnv({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}))
    list += (list.empty() ? "" : ";") + std::string("http=") + http;
  config.proxy = Utf8ToUtf16(list);
  if (const char* no_proxy = GetEnv({"no_proxy", "NO_PROXY"})) {
    std::string bypass = no_proxy;
    // The environment separates entries with commas, but ProxyBypassed splits at semicolons and
    // spaces.
    for (char& c : bypass)
      if (c == ',') c = ';';
    config.bypass = Utf8ToUtf16(bypass);
  }
  return config;
}

bool ProxyBypassed(std::u16string_view host_w, std::u16string_view bypass_w) {
  const std::string host = Utf16ToUtf8(host_w);
  const std::string bypass = Utf16ToUtf8(bypass_w);
  size_t start = 0;
  while (start <= bypass.size()) {
    size_t end = bypass.find_first_of("; ", start);
    if (end == std::string::npos) end = bypass.size();
    std::string entry = Trim(std::string_view(bypass).substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // This entry covers any host name without a dot, such as "intranet".
    if (entry == "<local>") {
      if (host.find('.') == std::string::npos) return true;
      continue;
    }
    // "*.example.com" is treated as ".example.com". That matches "a.example.com" by its ending and
    // also "example.com" itself, but not "badexample.com", because the dot is part of the
    // comparison.
    if (entry.rfind("*.", 0) == 0) entry = entry.substr(1);
    if (entry[0] == '.') {
      if (host.size() >= entry.size() && EqualsIgnoringAsciiCase(host.substr(host.size() - entry.size()), entry))
        return true;
      if (EqualsIgnoringAsciiCase(host, entry.substr(1))) return true;
    } else if (EqualsIgnoringAsciiCase(host, entry)) {
      return true;
    }
  }
  return false;
}

// The state shared by the caller and the worker. The mutex guards everything here but the thread
// object, and whoever changes something the other side may be waiting for must notify through the
// condition variable.
struct Request::Transfer {
  std::mutex mutex;
  std::condition_variable changed;
  // Set once the headers of the final response are stored; a redirect that is followed does not
  // set it.
  bool answered = false;
  // Set when the worker is done: no more chunks will come, though queued ones may still be unread.
  bool finished = false;
  bool cancelled = false;
  bool send_failed = false;
  uint32_t error = 0;
  int status = 0;
  std::string version;
  std::string reason;
  httplib::Headers headers;
  std::deque<std::string> chunks;
  // Unread bytes over all chunks, which the worker compares with the queue's bound.
  size_t queued = 0;
  // How much of the first chunk has already been handed out.
  size_t front_read = 0;
  std::thread worker;
};

namespace {

// The worker's own copy of the request. Redirects rewrite its URL, verb, headers and body without
// touching the Request, so a later Send starts from the original values.
struct Exchange {
  Timeouts timeouts;
  std::string user_agent;
  std::filesystem::path extra_ca;
  UrlParts url;
  std::string verb;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string proxy;
  std::string bypass;
};

// The error and the flags change under one lock, so a woken caller never sees the end without its
// cause.
void Finish(Request::Transfer& t, uint32_t error, bool send_failed) {
  std::lock_guard lock(t.mutex);
  t.finished = true;
  t.error = error;
  t.send_failed = send_failed;
  t.changed.notify_all();
}

// The send_failed result decides where the caller meets the error: true makes Send itself fail,
// false leaves it to ReceiveResponse or to the body calls. After an answer has arrived, a TLS or
// write failure is therefore no longer a send failure.
uint32_t MapError(httplib::Error err, bool answered, bool timed_out, const std::string& host, bool& send_failed) {
  send_failed = false;
  switch (err) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
      send_failed = true;
      return NameResolves(host) ? kErrorCannotConnect : kErrorNameNotResolved;
    case httplib::Error::ConnectionTimeout:
      send_failed = true;
      return kErrorTimeout;
    case httplib::Error::SSLConnection:
      send_failed = !answered;
      return timed_out ? kErrorTimeout : kErrorSecureFailure;
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
      send_failed = !answered;
      return kErrorSecureFailure;
    case httplib::Error::Write:
      send_failed = !answered;
      return kErrorConnectionError;
    case httplib::Error::Read:
      if (timed_out) return kErrorTimeout;
      return answered ? kErrorConnectionError : kErrorInvalidServerResponse;
    case httplib::Error::Compression:
      return kErrorInvalidServerResponse;
    default:
      return answered ? kErrorConnectionError : kErrorInternal;
  }
}

void RunExchange(std::shared_ptr<Request::Transfer> t, Exchange ex) {
  // One round per request on the wire. Hop 0 is the original, and a round either ends the transfer
  // or continues with the redirect's target.
  for (int hop = 0;; ++hop) {
    const std::string host = Utf16ToUtf8(ex.url.host);
    // Tested in each round, so a redirect to such a host also ends as an unresolved name.
    if (IsNeverResolvingHost(host)) return Finish(*t, kErrorNameNotResolved, true);
    std::unique_ptr<httplib::ClientImpl> client;
    if (ex.url.secure) {
      auto ssl = std::make_unique<httplib::SSLClient>(host, ex.url.port);
      ssl->enable_server_certificate_verification(true);
      ssl->set_ca_cert_store(MakeTrustStore(ex.extra_ca));
      client = std::move(ssl);
    } else {
      client = std::make_unique<httplib::ClientImpl>(host, ex.url.port);
    }
    const auto ms = [](int32_t v) { return std::chrono::milliseconds(v > 0 ? v : kNoLimitMs); };
    client->set_connection_timeout(ms(ex.timeouts.connect_ms));
    client->set_read_timeout(ms(ex.timeouts.receive_ms));
    client->set_write_timeout(ms(ex.timeouts.send_ms));
    client->set_keep_alive(false);
    // The loop follows redirects itself, since it applies its own limit, refuses a step from https
    // to http and picks the proxy again for each target.
    client->set_follow_location(false);
    // Path and body pass through unchanged: the path is sent as the URL gave it, and a compressed
    // body reaches the caller still compressed, in keeping with the headers it can read.
    client->set_url_encode(false);
    client->set_decompress(false);
    std::string proxy_host;
    int proxy_port = 0;
    if (!ex.proxy.empty() && !ProxyBypassed(ex.url.host, Utf8ToUtf16(ex.bypass)) &&
        PickProxy(ex.proxy, ex.url.secure, proxy_host, proxy_port))
      client->set_proxy(proxy_host, proxy_port);

    httplib::Request req;
    req.method = ex.verb;
    req.path = Utf16ToUtf8(ex.url.path);
    req.headers.emplace("User-Agent", ex.user_agent);
    for (const auto& [name, value] : ex.headers) req.headers.emplace(name, value);
    req.body = ex.body;
    std::optional<std::string> location;
    bool answered = false;
    req.response_handler = [&](const httplib::Response& r) {
      // Returning false stops the exchange before the redirect's body is read. A redirect status
      // without a Location is delivered as an ordinary answer.
      if (IsRedirect(r.status) && r.has_header("Location")) {
        location = r.get_header_value("Location");
        return false;
      }
      std::lock_guard lock(t->mutex);
      t->status = r.status;
      t->version = r.version;
      t->reason = r.reason;
      t->headers = r.headers;
      t->answered = answered = true;
      t->changed.notify_all();
      return !t->cancelled;
    };
    req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
      std::unique_lock lock(t->mutex);
      // A slow reader holds the worker here once 4 MiB are unread. The test comes before the chunk
      // is added, so the queue can exceed the bound by up to one chunk. Cancelling also ends the
      // wait, without which the destructor's join could hang.
      t->changed.wait(lock, [&] { return t->cancelled || t->queued < kMaxQueuedBytes; });
      if (t->cancelled) return false;
      // The bytes are copied because httplib's buffer is only valid during this call.
      t->chunks.emplace_back(data, n);
      t->queued += n;
      t->changed.notify_all();
      return true;
    };
    {
      std::lock_guard lock(t->mutex);
      if (t->cancelled) return Finish(*t, kErrorConnectionError, false);
    }
    const auto started = std::chrono::steady_clock::now();
    httplib::Response res;
    httplib::Error err = httplib::Error::Success;
    const bool ok = client->send(req, res, err);
    // This comes before the result is looked at, because the handler's refusal makes a followed
    // redirect look like a failed send.
    if (location) {
      const std::optional<UrlParts> next = ResolveLocation(ex.url, *location);
      if (!next || hop >= Request::kMaxRedirects || (ex.url.secure && !next->secure))
        return Finish(*t, kErrorRedirectFailed, false);
      // For these statuses the body is dropped together with the headers that describe it, and a
      // POST becomes a GET. With 307 and 308 the verb, headers and body are sent again as they
      // were.
      if (res.status == 301 || res.status == 302 || res.status == 303) {
        if (ex.verb == "POST") ex.verb = "GET";
        ex.body.clear();
        std::erase_if(ex.headers, [](const auto& h) {
          return EqualsIgnoringAsciiCase(h.first, "Content-Length") || EqualsIgnoringAsciiCase(h.first, "Content-Type");
        });
      }
      ex.url = *next;
      continue;
    }
    if (ok) return Finish(*t, 0, false);
    // httplib tells a read that timed out from one the peer ended only by the time it took.
    const int64_t bound_ms = std::min<int64_t>(ex.timeouts.receive_ms > 0 ? ex.timeouts.receive_ms : kNoLimitMs,
                                               ex.timeouts.connect_ms > 0 ? ex.timeouts.connect_ms : kNoLimitMs);
    // A tenth is allowed for imprecise timing. With 30000 ms to receive and 60000 ms to connect
    // the bound is 30000, and a failure after 27000 ms or more counts as timed out.
    const bool timed_out =
        std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(bound_ms * 9 / 10);
    bool send_failed = false;
    // Behind a proxy it is the proxy's name that had to resolve, so that is the one to check.
    const uint32_t error = MapError(err, answered, timed_out, proxy_port ? proxy_host : host, send_failed);
    return Finish(*t, error, send_failed);
  }
}

}  // namespace

Request::Request(const Session& session, const UrlParts& url, std::u16string verb)
    : session_(session), url_(url), verb_(Utf16ToUtf8(verb)) {
  // A peer that closes first must end one exchange with an error, not the whole process, as on
  // Windows; TLS writes cannot ask the kernel for that per call.
  IgnoreBrokenPipeSignal();
}

Request::~Request() {
  if (!transfer_) return;
  {
    // The worker sees the flag at its next chunk and drops the connection; one blocked in a read
    // ends at the latest with the receive time-out.
    std::lock_guard lock(transfer_->mutex);
    transfer_->cancelled = true;
    transfer_->changed.notify_all();
  }
  // Destroying a thread object that is still joinable would terminate the process.
  if (transfer_->worker.joinable()) transfer_->worker.join();
}

bool Request::Fail(uint32_t error) {
  last_error_ = error;
  return false;
}

bool Request::AddHeaders(std::u16string_view block_w) {
  const std::string block = Utf16ToUtf8(block_w);
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find("\r\n", start);
    // The last line may lack its line break.
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return Fail(kErrorInvalidParameter);
    std::string name = Trim(std::string_view(line).substr(0, colon));
    std::string value = Trim(std::string_view(line).substr(colon + 1));
    // A later header replaces an earlier one of the same name in any case: after "Accept: a" and
    // "accept: b" only the second is sent.
    std::erase_if(headers_, [&](const auto& h) { return EqualsIgnoringAsciiCase(h.first, name); });
    headers_.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

bool Request::SetProxy(std::u16string_view proxy, std::u16string_view bypass) {
  std::string host;
  int port = 0;
  proxy_ = Utf16ToUtf8(proxy);
  bypass_ = Utf16ToUtf8(bypass);
  // The picked host and port are discarded, as this only checks that the list is usable. The
  // worker picks again for each hop, where the scheme may differ. An empty proxy means a direct
  // connection.
  if (!proxy_.empty() && !PickProxy(proxy_, url_.secure, host, port)) return Fail(kErrorInvalidUrl);
  return true;
}

bool Request::Send(std::string_view body) {
  if (transfer_) {
    std::unique_lock lock(transfer_->mutex);
    // Only an exchange that ended without an answer may be tried again.
    if (!transfer_->finished || transfer_->answered) return Fail(kErrorIncorrectHandleState);
    // The mutex lives in the transfer about to be dropped, so it must be released before reset can
    // destroy it.
    lock.unlock();
    if (transfer_->worker.joinable()) transfer_->worker.join();
    transfer_.reset();
  }
  transfer_ = std::make_shared<Transfer>();
  Exchange ex{session_.timeouts(), Utf16ToUtf8(session_.user_agent()), session_.extra_ca_file(), url_, verb_,
              headers_, std::string(body), proxy_, bypass_};
  transfer_->worker = std::thread(RunExchange, transfer_, std::move(ex));
  std::unique_lock lock(transfer_->mutex);
  // The wait spans all redirects and lasts until the final headers arrive or the worker gives up.
  // The body may still be on its way when Send returns.
  transfer_->changed.wait(lock, [&] { return transfer_->answered || transfer_->finished; });
  // Other failures still let Send succeed, and ReceiveResponse then reports the stored error.
  if (!transfer_->answered && transfer_->send_failed) return Fail(transfer_->error);
  return true;
}

bool Request::ReceiveResponse() {
  if (!transfer_) return Fail(kErrorIncorrectHandleState);
  std::lock_guard lock(transfer_->mutex);
  if (!transfer_->answered) return Fail(transfer_->error ? transfer_->error : kErrorInvalidServerResponse);
  return true;
}

std::u16string Request::RawHeaders() const {
  if (!transfer_) return {};
  std::lock_guard lock(transfer_->mutex);
  if (!transfer_->answered) return {};
  // The block is rebuilt from the parsed response: a status line, one line per header and an empty
  // line at the end.
  std::string text = transfer_->version + " " + std::to_string(transfer_->status) + " " + transfer_->reason + "\r\n";
  for (const auto& [name, value] : transfer_->headers) text += name + ": " + value + "\r\n";
  text += "\r\n";
  return Utf8ToUtf16(text);
}

std::u16string Request::StatusCodeText() const {
  if (!transfer_) return {};
  std::lock_guard lock(transfer_->mutex);
  return transfer_->answered ? Utf8ToUtf16(std::to_string(transfer_->status)) : std::u16string();
}

bool Request::QueryDataAvailable(uint32_t& bytes) {
  bytes = 0;
  if (!transfer_) return Fail(kErrorIncorrectHandleState);
  std::unique_lock lock(transfer_->mutex);
  // Blocks until there is something to read or nothing more can come.
  transfer_->changed.wait(lock, [&] { return !transfer_->chunks.empty() || transfer_->finished; });
  if (!transfer_->chunks.empty()) {
    // Counts the rest of the first chunk only, not everything queued: after 4 bytes of a 10-byte
    // chunk have been read, it gives 6.
    bytes = static_cast<uint32_t>(transfer_->chunks.front().size() - transfer_->front_read);
    return true;
  }
  // Reached only when the queue is empty, so bytes that arrived before a failure are delivered
  // first. Success with a count of 0 marks the end of the body.
  if (transfer_->error != 0) return Fail(transfer_->error);
  return true;
}

bool Request::ReadData(char* buffer, uint32_t size, uint32_t& read) {
  read = 0;
  if (!transfer_) return Fail(kErrorIncorrectHandleState);
  std::lock_guard lock(transfer_->mutex);
  // Takes what is queued, across chunks if need be, and does not wait. With an empty queue it
  // succeeds with 0 bytes, so QueryDataAvailable has to come first to wait for data and to learn
  // of errors.
  while (read < size && !transfer_->chunks.empty()) {
    const std::string& front = transfer_->chunks.front();
    const size_t n = std::min<size_t>(size - read, front.size() - transfer_->front_read);
    std::copy_n(front.data() + transfer_->front_read, n, buffer + read);
    read += static_cast<uint32_t>(n);
    transfer_->front_read += n;
    transfer_->queued -= n;
    if (transfer_->front_read == front.size()) {
      transfer_->chunks.pop_front();
      transfer_->front_read = 0;
    }
  }
  // The space just freed may let a worker held at the queue's bound go on.
  transfer_->changed.notify_all();
  return true;
}

}  // namespace platform::winhttp
