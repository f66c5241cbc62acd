// The WinHTTP client over the stand-in: verbs, attempts, the header searches, text decoding,
// progress, a 1 GiB body streamed in constant memory, and the proxy of the user's settings.
#include "src/common/winhttp_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>

#include "platform/machine_root.h"
#include "platform/win32_error.h"
#include "src/common/header_match.h"
#include "tests/src/common/raw_server.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace {

using testing_support::RawServer;

// Each byte becomes one UTF-16 unit, with no decoding. That holds for ASCII, such as the server
// URLs passed in here, but would garble multi-byte UTF-8.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(HeaderMatch, FindsPrefixedRunsLikeTheHeaderSearches) {
  const std::u16string header =
      u"HTTP/1.1 200 OK\r\ncontent-type: text/html; CHARSET=GBK\r\nX: charset=gbk\r\ncontent-length: 42\r\n"
      u"Content-Length: 7\r\nY: charset=;charset=utf-8\r\n\r\n";
  // Four places match the prefix in any case. GBK is kept as written, gbk is dropped as the same
  // value, the run before the semicolon is empty and gives nothing, and utf-8 comes second.
  EXPECT_EQ(MatchPrefixedRuns(header, u"charset=", IsCharsetChar), (std::vector<std::u16string>{u"GBK", u"utf-8"}));
  EXPECT_EQ(MatchPrefixedRuns(header, u"Content-Length: ", IsDigitChar), (std::vector<std::u16string>{u"42", u"7"}));
  // A prefix followed by no accepted character adds no entry at all, not an empty string.
  EXPECT_TRUE(MatchPrefixedRuns(u"Content-Length: x", u"Content-Length: ", IsDigitChar).empty());
  EXPECT_TRUE(MatchPrefixedRuns(u"", u"charset=", IsCharsetChar).empty());
}

TEST(WinHttpClient, RefusesOtherVerbsWithoutSending) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  // Mixed case is refused here, while the next test sends with an all-lower-case verb.
  for (const std::u16string verb : {u"Get", u"PUT", u""}) {
    WinHttpClient client(W(server.Url()), nullptr);
    client.Request(true, verb);
    EXPECT_EQ(client.last_error(), platform::kErrorInvalidParameter);
    // No server sent this 404: the canned answer is 200 and nothing went out. It is what the
    // client reports when it has no answer, so last_error tells the two apart.
    EXPECT_EQ(client.GetStatusCode(), u"404");
  }
  // The verb is valid this time, so the empty URL alone causes the error, and it has a code of its
  // own.
  WinHttpClient empty(u"", nullptr);
  empty.Request(true, u"GET");
  EXPECT_EQ(empty.last_error(), platform::kErrorPathNotFound);
  EXPECT_TRUE(server.requests().empty());
}

TEST(WinHttpClient, AnAnsweredRequestIsNeverRepeated) {
  RawServer server("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nbad!");
  WinHttpClient client(W(server.Url("/x?q=1")), nullptr);
  client.Request(false, u"post");
  EXPECT_EQ(client.GetStatusCode(), u"500");
  EXPECT_EQ(client.response_text(), u"bad!");
  // An HTTP error status is still an answer. last_error speaks of the transport and stays 0.
  EXPECT_EQ(client.last_error(), 0u);
  ASSERT_EQ(server.requests().size(), 1u);
  // rfind with position 0 can match only at the start, so 0 means "starts with". The lower-case
  // verb goes out in capitals and the query is kept.
  EXPECT_EQ(server.requests()[0].rfind("POST /x?q=1 HTTP/1.1\r\n", 0), 0u);
}

TEST(WinHttpClient, DecodesTextByTheCharsetOfTheHeader) {
  testing_support::ScopedMachineRoot root;
  // 936 is the Windows code page for GBK, the encoding of the first case's body.
  std::ofstream(platform::MachineFile("machine.json")) << R"({"ansi_code_page": 936})";
  const std::string gbk = "\xC4\xE3\xBA\xC3";  // "你好" in GBK
  const struct {
    std::string content_type;
    std::string body;
    std::u16string charset;
    std::u16string text;
  } cases[] = {
      {"text/plain; charset=GBK", gbk, u"GBK", u"\u4F60\u597D"},
      {"text/plain; charset=UTF-8", "\xE4\xBD\xA0ok", u"UTF-8", u"\u4F60ok"},
      {"text/plain; Charset=utf-8", "plain", u"utf-8", u"plain"},
      {"text/plain", std::string("cut\0here", 8), u"utf-8", u"cut"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    // Content-Length comes from the string's size, so the last case announces 8 bytes and its
    // embedded NUL travels too.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Type: " + c.content_type +
                     "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
    WinHttpClient client(W(server.Url()), nullptr);
    client.Request(false, u"GET");
    // The charset keeps the header's own spelling, and utf-8 stands in when the header names none.
    EXPECT_EQ(client.charset(), c.charset);
    // Text ends at the first NUL, so "cut\0here" reads as "cut", while response_body keeps all 8
    // bytes.
    EXPECT_EQ(client.response_text(), c.text);
    EXPECT_EQ(client.response_body(), c.body);
  }
}

TEST(WinHttpClient, ReportsProgressOnlyAgainstAContentLength) {
  testing_support::DevServerOptions options;
  options.files = testing_support::MakeTempDir("files");
  std::ofstream(options.files / "f.bin", std::ios::binary) << std::string(300000, 'x');
  testing_support::DevServer server(options);
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    // Chunked framing carries no Content-Length, so there is no total to measure a percentage
    // against. The empty array leaves the first pass without faults.
    server.SetFaults(chunked ? nlohmann::json{{{"path", "*"}, {"chunked", true}}} : nlohmann::json::array());
    std::vector<double> seen;
    WinHttpClient client(W(server.HttpsUrl("/files/f.bin")), [&](double p) { seen.push_back(p); });
    client.Request(true, u"GET");
    EXPECT_EQ(client.GetStatusCode(), u"200");
    EXPECT_EQ(client.response_body().size(), 300000u);
    if (chunked) {
      EXPECT_TRUE(seen.empty());
    } else {
      // The assertion must stop the test here, since front() and back() need a non-empty vector.
      ASSERT_GE(seen.size(), 2u);
      EXPECT_EQ(seen.front(), 0.0);
      EXPECT_EQ(seen.back(), 100.0);
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
  }
}

// VmHWM is Linux's high-water mark of resident memory in KiB. As a peak it keeps growth that was
// freed again. stoul skips the blanks before the number and stops at the unit; without such a line
// the result is 0.
size_t PeakResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

TEST(WinHttpClient, StreamsAGibibyteInConstantMemory) {
  testing_support::DevServerOptions options;
  options.files = testing_support::MakeTempDir("files");
  constexpr uint64_t kSize = uint64_t{1} << 30;
  // resize_file needs an existing file: the left side of the comma creates it and the right side
  // is the path. The added length reads as zeros, which the sink checks.
  std::filesystem::resize_file((std::ofstream(options.files / "big.bin"), options.files / "big.bin"), kSize);
  testing_support::DevServer server(options);

  const size_t peak_before = PeakResidentKiB();
  uint64_t received = 0;
  bool zeros = true;
  // No percentage is -1, so a callback that never ran can't be taken for progress.
  double last_percent = -1;
  WinHttpClient client(W(server.HttpsUrl("/files/big.bin")), [&](double p) { last_percent = p; });
  // With a sink set, the body goes here in pieces and response_body stays empty. Returning 0 lets
  // the transfer go on.
  client.SetBodySink([&](const char* data, size_t size) -> uint32_t {
    // One byte in 4096 is looked at, beginning with the first of each piece, to keep the check
    // cheap over 1 GiB.
    for (size_t i = 0; i < size; i += 4096) zeros = zeros && data[i] == 0;
    received += size;
    return 0;
  });
  client.Request(true, u"GET");
  EXPECT_EQ(client.last_error(), 0u);
  EXPECT_EQ(client.GetStatusCode(), u"200");
  EXPECT_EQ(client.content_length(), kSize);
  EXPECT_EQ(received, kSize);
  EXPECT_TRUE(zeros);
  EXPECT_EQ(last_percent, 100.0);
  EXPECT_TRUE(client.response_body().empty());
  EXPECT_LT(PeakResidentKiB() - peak_before, 64u * 1024);  // a few MiB of queue, not the body
}

// A loopback proxy that speaks CONNECT and sends every tunnel to one port, keeping the targets.
class ConnectProxy {
 public:
  explicit ConnectProxy(int upstream_port) : upstream_(upstream_port) {
    fd_ = testing_support::ListenOnLoopback(port_);
    // Started in the body, when all members exist. An initialiser of thread_ would run before
    // mutex_ and targets_ are built.
    thread_ = std::thread([this] { Serve(); });
  }
  ~ConnectProxy() {
    // The order matters: Serve polls fd_, so the socket is closed only after the thread has ended.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  // One tunnel at a time: the next client waits in the listen queue until Pump returns.
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit bounds how long an idle loop takes to notice stop_.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      std::string head;
      char buf[16384];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        // Only the request line is kept. If the client closed early, find gives npos and substr
        // takes whatever came.
        targets_.push_back(head.substr(0, head.find("\r\n")));
      }
      const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(upstream_));
      if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
        ::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
        Pump(client, upstream);
      }
      ::close(upstream);
      ::close(client);
    }
  }
  // Copies both ways until one side closes or fails, or 5 seconds pass in silence. The caller
  // closes both sockets.
  static void Pump(int a, int b) {
    char buf[65536];
    for (;;) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(fds, 2, 5000) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        // A hang-up counts too, so that recv can report the end with 0.
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        ::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
  }

  int upstream_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

TEST(WinHttpClient, GoesThroughTheUsersProxyWhenTheDirectSendFails) {
  testing_support::DevServerOptions options;
  options.replies = testing_support::MakeTempDir("replies");
  std::ofstream(options.replies / "ping.json") << R"({"pong":1})";
  testing_support::DevServer server(options);
  ConnectProxy proxy(server.https_port());
  // Nothing listens on this port, so the direct send fails and the proxy carries the request.
  int closed_port = 0;
  ::close(testing_support::ListenOnLoopback(closed_port));
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  // An inherited no_proxy could exempt localhost and keep the request off the proxy.
  unsetenv("no_proxy");

  WinHttpClient client(W("https://localhost:" + std::to_string(closed_port) + "/ping"), nullptr);
  client.SetRequestBody("{}");
  client.SetExtraHeaders(u"Content-Length: 2\r\nContent-Type: application/json\r\n");
  client.Request(false, u"POST");
  EXPECT_EQ(client.GetStatusCode(), u"200");
  EXPECT_EQ(client.response_text(), u"{\"pong\":1}");
  // The target names the closed port, yet the tunnel ends at the server's real one, so an answer
  // proves the proxy was used.
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"CONNECT localhost:" + std::to_string(closed_port) + " HTTP/1.1"}));
  const auto log = server.WaitForRequests(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["body"], "{}");
  EXPECT_EQ(log[0]["headers"]["Content-Length"], "2");  // the header block once, on the retry too

  // A bypassed host goes direct and fails as it did.
  setenv("no_proxy", "localhost", 1);
  WinHttpClient bypassed(W("https://localhost:" + std::to_string(closed_port) + "/ping"), nullptr);
  bypassed.Request(false, u"GET");
  EXPECT_EQ(bypassed.GetStatusCode(), u"404");
  EXPECT_EQ(bypassed.last_error(), platform::winhttp::kErrorCannotConnect);
  // Still the one tunnel of the first client: the bypassed request did not try the proxy.
  EXPECT_EQ(proxy.targets().size(), 1u);
  unsetenv("https_proxy");
  unsetenv("no_proxy");
}

}  // namespace
