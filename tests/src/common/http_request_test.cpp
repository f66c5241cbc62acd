// The request helpers against velmora-devserver: what each puts on the wire (from the server's
// request log), the success rules, the file a GET leaves, the bounds, the API host choice and
// the one "cgi_monitor" event of every call.
#include "src/common/http_request.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "platform/winhttp.h"
#include "report_events/report_mgr.h"
#include "tests/src/common/raw_server.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace {

using testing_support::DevServer;
using Params = std::map<std::string, std::string>;

// Drives the POST, upload and download helpers against a local server and checks three views of
// each call: the returned HttpResponse, the server's request log and the reported events. The
// fixture starts a new server and an empty download folder for each test, and an observer collects
// the "cgi_monitor" events. Tests set faults on the server, make a call, then drain the events
// before the next call so that counts stay per call. Downloads are judged by reading the target
// back, where "<missing>" tells an absent file from an empty one.
std::string ReadFile(const std::u16string& windows_path) {
  std::ifstream in(*platform::ToHostPath(windows_path), std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte i is i * 7 + i / 251, cut to one byte. The first term alone would repeat every 256 bytes;
// the second shifts it, so byte 256 is 1792 + 1 = 1793, cut to 1, while byte 0 is 0. A block that
// is lost, repeated or moved therefore shows up in a comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// Owns the server, its folders and the collected events for one test. The observer holds a pointer
// to the fixture, so it must be gone before the fixture is. mutex_ guards events_ both where the
// observer adds to it and where a test takes from it.
class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bounds short enough for a test to wait them out.
    setenv("VELMORA_HTTP_CONNECT_TIMEOUT_MS", "1000", 1);
    setenv("VELMORA_HTTP_STALL_TIMEOUT_MS", "1000", 1);
    files_ = testing_support::MakeTempDir("files");
    // An empty body and two that differ by one byte. Tests ask for them by size, as
    // "/files/body10240", and rebuild the expected bytes with Pattern.
    for (size_t n : {size_t{0}, size_t{10240}, size_t{10241}})
      std::ofstream(files_ / ("body" + std::to_string(n)), std::ios::binary) << Pattern(n);
    replies_ = testing_support::MakeTempDir("replies");
    std::filesystem::create_directories(replies_ / "v3");
    std::ofstream(replies_ / "v3" / "velmora_client_update.json") << R"({"ret":0})";
    testing_support::DevServerOptions options;
    options.http = true;
    options.files = files_;
    options.replies = replies_;
    server_ = std::make_unique<DevServer>(options);
    // Other events pass through the same observer and are dropped, so the counts in the tests are
    // of "cgi_monitor" alone.
    ReportMgr::GetInstance().SetObserver([this](const std::string& name, const Params& params) {
      std::lock_guard lock(mutex_);
      if (name == "cgi_monitor") events_.push_back(params);
    });
    // The folder is created but the file is not. It belongs to the downloads alone, which lets
    // tests count its entries to find leftovers.
    target_ = platform::ToWindowsPath(testing_support::MakeTempDir("downloads") / "target.bin");
  }
  void TearDown() override {
    // Without this, an event reported after the test would call into a destroyed fixture.
    ReportMgr::GetInstance().SetObserver(nullptr);
    unsetenv("VELMORA_HTTP_CONNECT_TIMEOUT_MS");
    unsetenv("VELMORA_HTTP_STALL_TIMEOUT_MS");
  }

  // Swaps the list for an empty one under the lock, so each call returns just the events since the
  // previous call.
  std::vector<Params> TakeEvents() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  // Waits for a request to be logged, then clears the log so that the next call in the same test
  // starts from nothing. A gtest ASSERT cannot be used in a function that returns a value, so a
  // wrong count is recorded and an empty log gives an empty object instead of a read past the end.
  nlohmann::json OnlyRequest() {
    auto log = server_->WaitForRequests(1);
    server_->ClearRequests();
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? nlohmann::json::object() : log.back();
  }

  std::filesystem::path files_, replies_;
  std::unique_ptr<DevServer> server_;
  std::u16string target_;
  std::mutex mutex_;
  std::vector<Params> events_;
};

TEST_F(HttpRequestTest, CurlPostSendsNoContentTypeAndTheBusinessId) {
  // The length is given because the text holds a NUL: 7 bytes of JSON, the NUL and 4 bytes of
  // "tail" make 12. A helper that treated the body as a C string would send 7.
  const std::string body = std::string("{\"a\":1}\0tail", 12);
  const HttpResponse r = CurlPost(server_->HttpsUrl("/v3/velmora_client_update"), body);
  EXPECT_EQ(r.http_code, 200);
  EXPECT_EQ(r.error_code, 0);
  EXPECT_EQ(r.body, R"({"ret":0})");
  EXPECT_TRUE(r.PostSucceeded());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.header.rfind("HTTP/1.1 200", 0), 0u);

  const nlohmann::json req = OnlyRequest();
  EXPECT_EQ(req["method"], "POST");
  EXPECT_FALSE(req["headers"].contains("Content-Type"));
  EXPECT_EQ(req["headers"]["Content-Length"], "12");
  EXPECT_EQ(req["headers"]["Zuv-Access-Businessid"], "velmora_pc");
  EXPECT_EQ(req["body"], body);

  const auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  // The whole map is compared, so a successful call reports these four keys and no others. The
  // time taken cannot be predicted and is copied from the event itself; at() throws if the key is
  // absent.
  EXPECT_EQ(events[0], (Params{{"cgi_request_url", server_->HttpsUrl("/v3/velmora_client_update")},
                               {"cgi_request_method", "Post"},
                               {"cgi_request_comsume", events[0].at("cgi_request_comsume")},
                               {"cgi_request_result", "0"}}));
}

TEST_F(HttpRequestTest, WinHttpPostSendsItsHeaderBlock) {
  const HttpResponse r = WinHttpPost(server_->HttpsUrl("/v3/velmora_client_update"), "{}", "");
  EXPECT_EQ(r.http_code, 200);
  EXPECT_EQ(r.error_code, 0);
  EXPECT_EQ(r.body, R"({"ret":0})");
  // The reply {"ret":0} is 9 bytes long, and the header text keeps its line endings.
  EXPECT_NE(r.header.find("Content-Length: 9\r\n"), std::string::npos);

  const nlohmann::json req = OnlyRequest();
  EXPECT_EQ(req["headers"]["Content-Length"], "2");
  EXPECT_EQ(req["headers"]["Zuv-Access-Businessid"], "velmora_pc");
  EXPECT_EQ(req["headers"]["User-Agent"], "velmora_install");
  EXPECT_EQ(req["body"], "{}");
  EXPECT_EQ(TakeEvents().size(), 1u);

  // The server's parser drops a header without a value; the raw bytes show the empty type.
  testing_support::RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(WinHttpPost(raw.Url("/p"), "{}", "").body, "ok");
  ASSERT_EQ(raw.requests().size(), 1u);
  EXPECT_NE(raw.requests()[0].find("\r\nContent-Type: \r\n"), std::string::npos);
}

TEST_F(HttpRequestTest, PostOutcomesAndTheirEvents) {
  server_->SetFaults({{{"path", "/empty"}, {"body", ""}},
                      {{"path", "/fail"}, {"status", 500}, {"body", "oops"}}});
  // An empty 200 reply separates the two success rules. The event follows the looser one and
  // reports result 0.
  const HttpResponse empty = CurlPost(server_->HttpsUrl("/empty"), "x");
  EXPECT_TRUE(empty.Succeeded());
  EXPECT_FALSE(empty.PostSucceeded());  // no body: the callers try again
  auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("cgi_request_result"), "0");

  // The unary plus turns each captureless lambda into a plain function pointer. Both then have one
  // type, which the braced list needs.
  for (auto post : {+[](const std::string& u) { return CurlPost(u, "req-body"); },
                    +[](const std::string& u) { return WinHttpPost(u, "req-body", ""); }}) {
    const HttpResponse failed = post(server_->HttpsUrl("/fail"));
    EXPECT_EQ(failed.http_code, 500);
    // An HTTP error status is not a transport error: the call fails with error_code 0, and only
    // http_code tells why. The event then carries the request and the reply as well.
    EXPECT_EQ(failed.error_code, 0);
    events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("cgi_request_result"), "-1");
    EXPECT_EQ(events[0].at("cgi_request_http_code"), "500");
    EXPECT_EQ(events[0].at("cgi_request_error_code"), "0");
    EXPECT_EQ(events[0].at("cgi_request_body"), "req-body");
    EXPECT_EQ(events[0].at("cgi_request_response_body"), "oops");
    EXPECT_NE(events[0].at("cgi_request_response_header").find("500"), std::string::npos);
  }
}

TEST_F(HttpRequestTest, ReplyBodiesAreHeldOnlyUpToTheirBound) {
  // One reply is exactly at the limit and one a single byte above it, so an off-by-one in either
  // direction fails a case.
  std::ofstream(replies_ / "full", std::ios::binary) << std::string(kMaxReplyBodyBytes, 'r');
  std::ofstream(replies_ / "over", std::ios::binary) << std::string(kMaxReplyBodyBytes + 1, 'r');
  server_->SetFaults({{{"path", "/endless"}, {"endless", true}}});
  const struct {
    const char* path;
    int32_t curl_error;
    int32_t winhttp_error;
  } cases[] = {
      {"/full", 0, 0},
      {"/over", CURLE_FILESIZE_EXCEEDED, static_cast<int32_t>(platform::kErrorInsufficientBuffer)},
      {"/endless", CURLE_FILESIZE_EXCEEDED, static_cast<int32_t>(platform::kErrorInsufficientBuffer)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpResponse curl = CurlPost(server_->HttpsUrl(c.path), "x");
    EXPECT_EQ(curl.error_code, c.curl_error);
    // Holds for the refused replies too: whatever part of the body is kept must not pass the
    // limit.
    EXPECT_LE(curl.body.size(), kMaxReplyBodyBytes);
    const HttpResponse winhttp = WinHttpPost(server_->HttpsUrl(c.path), "x", "");
    EXPECT_EQ(winhttp.error_code, c.winhttp_error);
    EXPECT_LE(winhttp.body.size(), kMaxReplyBodyBytes);
    if (c.curl_error == 0) {
      EXPECT_EQ(curl.body.size(), kMaxReplyBodyBytes);
      EXPECT_EQ(winhttp.body.size(), kMaxReplyBodyBytes);
    }
  }
}

TEST_F(HttpRequestTest, UploadSendsItsFieldsInOrderAndReportsNoFileContents) {
  const std::filesystem::path file = testing_support::MakeTempDir("upload") / "logs.7z";
  std::ofstream(file, std::ios::binary) << "secret-ish bytes";
  // A refused upload: its event carries the request, which must not hold the file's bytes.
  server_->SetFaults(nlohmann::json::array({{{"path", "/upload/*"}, {"status", 404}}}));
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    // The second path names no file. The upload still goes out, with an empty file part, so the
    // request has the same three parts in both rounds.
    const std::u16string path = present ? platform::ToWindowsPath(file) : u"C:\\no\\such.7z";
    const HttpResponse r = CurlUploadFile(server_->HttpsUrl("/upload/callback_log?remote_path=a"), path);
    EXPECT_EQ(r.http_code, 404);
    const nlohmann::json req = OnlyRequest();
    EXPECT_EQ(req["query"], "remote_path=a");
    EXPECT_FALSE(req["headers"].contains("Zuv-Access-Businessid"));
    const auto& parts = req["multipart"];
    ASSERT_EQ(parts.size(), 3u);
    // These names end in a colon but are ordinary form fields, sent as parts of the body and not
    // as HTTP headers.
    EXPECT_EQ(parts[0]["name"], "cache-control:");
    EXPECT_EQ(parts[0]["data"], "no-cache");
    EXPECT_EQ(parts[1]["name"], "content-type:");
    EXPECT_EQ(parts[1]["data"], "multipart/form-data");
    EXPECT_EQ(parts[2]["name"], "file");
    EXPECT_EQ(parts[2]["filename"], "data");
    EXPECT_EQ(parts[2]["content_type"], "application/octet-stream");
    // "secret-ish bytes" is 16 characters long.
    EXPECT_EQ(parts[2]["size"], present ? 16 : 0);
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    // The server refused the upload, so the event includes a request body. The word "secret" from
    // the file must not appear in it.
    EXPECT_EQ(events[0].at("cgi_request_body").find("secret"), std::string::npos);
  }
}

using Download = HttpResponse (*)(const std::string& url, const std::u16string& target);
// Gives both download functions one signature so the tests can loop over them. The name picks the
// expected codes where the two differ.
const struct {
  const char* name;
  Download get;
} kDownloads[] = {
    {"curl", [](const std::string& u, const std::u16string& t) { return CurlDownload(u, t); }},
    {"winhttp", [](const std::string& u, const std::u16string& t) { return WinHttpDownload(u, t, nullptr); }},
};

TEST_F(HttpRequestTest, DownloadsArriveWholeOverBothSchemes) {
  for (const auto& d : kDownloads) {
    // The order matters for WinHTTP: at size 0 the target still holds the file left by the curl
    // rounds, which is why its contents are not compared there.
    for (size_t n : {size_t{0}, size_t{10240}, size_t{10241}}) {
      for (const bool https : {true, false}) {
        SCOPED_TRACE(fmt::format("{} {} {}", d.name, n, https));
        const std::string path = "/files/body" + std::to_string(n);
        const HttpResponse r = d.get(https ? server_->HttpsUrl(path) : server_->HttpUrl(path), target_);
        EXPECT_TRUE(r.Succeeded());
        EXPECT_EQ(r.http_code, 200);
        // The bytes go to the file, so body stays empty even on success.
        EXPECT_EQ(r.body, "");
        // WinHTTP leaves an earlier file alone when the body is empty.
        if (n > 0 || std::string(d.name) == "curl") {
          EXPECT_EQ(ReadFile(target_), Pattern(n));
        }
        EXPECT_EQ(TakeEvents().size(), 1u);
      }
    }
  }
}

TEST_F(HttpRequestTest, FailedDownloadsLeaveNoErrorPageOrPartialFile) {
  // Five ways to fail: an error page, an endless redirect, a redirect from HTTPS down to HTTP, a
  // redirect without a location, and a body cut after 5000 of its 10241 bytes.
  server_->SetFaults({{{"path", "/missing"}, {"status", 404}, {"body", "<html>not here</html>"}},
                      {{"path", "/loop"}, {"status", 302}, {"location", "/loop"}},
                      {{"path", "/downgrade"}, {"status", 302}, {"location", server_->HttpUrl("/files/body10240")}},
                      {{"path", "/nowhere"}, {"status", 302}},
                      {{"path", "/files/body10241"}, {"cut_after", 5000}}});
  // The helpers name the same failure differently. For the loop and the downgrade curl keeps the
  // 302 it saw, while WinHTTP gives 404 with its own error. The cut body has status 200 in both,
  // so the error code alone marks it as failed.
  const struct {
    const char* path;
    int32_t curl_http, curl_error;
    int32_t winhttp_http, winhttp_error;
  } cases[] = {
      {"/missing", 404, 0, 404, 0},
      {"/loop", 302, CURLE_TOO_MANY_REDIRECTS, 404, int32_t(platform::winhttp::kErrorRedirectFailed)},
      {"/downgrade", 302, CURLE_UNSUPPORTED_PROTOCOL, 404, int32_t(platform::winhttp::kErrorRedirectFailed)},
      {"/nowhere", 302, CURLE_HTTP_RETURNED_ERROR, 302, int32_t(platform::winhttp::kErrorRedirectFailed)},
      {"/files/body10241", 200, CURLE_PARTIAL_FILE, 200, int32_t(platform::winhttp::kErrorConnectionError)},
  };
  for (const auto& d : kDownloads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} {}", d.name, c.path));
      // Written anew before each case, so a helper that truncates, replaces or deletes the target
      // on failure is caught by the read below.
      std::ofstream(*platform::ToHostPath(target_), std::ios::binary) << "older";
      const HttpResponse r = d.get(server_->HttpsUrl(c.path), target_);
      const bool curl = std::string(d.name) == "curl";
      EXPECT_EQ(r.http_code, curl ? c.curl_http : c.winhttp_http);
      EXPECT_EQ(r.error_code, curl ? c.curl_error : c.winhttp_error);
      EXPECT_FALSE(r.Succeeded());
      EXPECT_EQ(ReadFile(target_), "older");
      const auto events = TakeEvents();
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].at("cgi_request_result"), "-1");
      EXPECT_EQ(events[0].at("cgi_request_body"), "null");
    }
  }
  // The one entry allowed is the target itself, still holding "older".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(platform::ToHostPath(target_)->parent_path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file stays behind
}

TEST_F(HttpRequestTest, UnopenableTargets) {
  const std::u16string missing_dir = u"C:\\no\\such\\folder\\file.bin";
  const HttpResponse curl = CurlDownload(server_->HttpsUrl("/files/body10240"), missing_dir);
  EXPECT_EQ(curl.http_code, 0);
  // Curl's helper fails on the target before it sends anything, so there is a plain errno, no
  // event and no logged request.
  EXPECT_EQ(curl.error_code, ENOENT);
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(server_->Requests().empty());

  const HttpResponse winhttp = WinHttpDownload(server_->HttpsUrl("/files/body10240"), missing_dir, nullptr);
  // The WinHTTP helper has its 200 answer before the target fails, so the call does report an
  // event. Its error is the errno translated to a Win32 code.
  EXPECT_EQ(winhttp.http_code, 200);
  EXPECT_EQ(winhttp.error_code, int32_t(platform::Win32ErrorFromErrno(ENOENT)));  // not a success
  EXPECT_EQ(TakeEvents().size(), 1u);
}

// The download roads' one rule for their target: a link or a folder there is refused before any
// request, and nothing is written through or beside it.
TEST_F(HttpRequestTest, LinksAndFoldersAtTheTargetAreRefusedBeforeAnyRequest) {
  const auto dir = platform::ToHostPath(target_)->parent_path();
  std::ofstream(dir / "victim") << "keep";
  // The link points at a real file, so a helper that followed it would overwrite "victim".
  std::filesystem::create_symlink(dir / "victim", dir / "link.bin");
  std::filesystem::create_directories(dir / "folder.bin");
  for (const auto& d : kDownloads) {
    for (const char* name : {"link.bin", "folder.bin"}) {
      SCOPED_TRACE(fmt::format("{} {}", d.name, name));
      const HttpResponse r = d.get(server_->HttpsUrl("/files/body10240"), platform::ToWindowsPath(dir / name));
      EXPECT_FALSE(r.Succeeded());
      EXPECT_EQ(r.http_code, 0);
      // The same refusal in each helper's own numbering: an errno for curl, a Win32 code for
      // WinHTTP.
      EXPECT_EQ(r.error_code, std::string(d.name) == "curl" ? EACCES : int32_t(platform::kErrorAccessDenied));
    }
  }
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_TRUE(TakeEvents().empty());
  // Neither replaced nor followed: the link is still a link, its file keeps its text, and no file
  // was put inside the folder.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
  EXPECT_EQ(ReadFile(platform::ToWindowsPath(dir / "victim")), "keep");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.bin"));
}

// The WinHTTP download with a bound: more bytes than the caller said the file has, sent or only
// announced, fail it, and no file is left.
TEST_F(HttpRequestTest, TheWinHttpDownloadStopsAtItsBound) {
  // A chunked reply announces no length, so for this file the bound can be enforced only by
  // counting bytes as they arrive.
  server_->SetFaults({{{"path", "/files/body10241"}, {"chunked", true}}});
  const struct {
    const char* path;
    int64_t bound;
    int32_t error;
  } cases[] = {
      {"/files/body10241", 10240, int32_t(platform::kErrorFileTooLarge)},  // no Content-Length
      {"/files/body10240", 10239, int32_t(platform::kErrorFileTooLarge)},  // announced above it
      {"/files/body10240", 10240, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.path, c.bound));
    // Clears the target so that "<missing>" after a refused download proves nothing was written.
    // The last case equals its bound of 10240 and must succeed, as the bound is the largest size
    // allowed.
    std::filesystem::remove(*platform::ToHostPath(target_));
    const HttpResponse r = WinHttpDownload(server_->HttpsUrl(c.path), target_, nullptr, std::nullopt, c.bound);
    EXPECT_EQ(r.error_code, c.error);
    EXPECT_EQ(ReadFile(target_), c.error == 0 ? Pattern(10240) : "<missing>");
  }
  // The last case leaves its finished file, hence one entry and not zero.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(platform::ToHostPath(target_)->parent_path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file stays behind
}

// Every helper against one silent server; each waits at most its bound (WinHTTP three times
// when no answer comes at all).
void ExpectBounded(HttpRequestTest* t, const std::string& url, int32_t curl_error, int32_t winhttp_error,
                   const std::u16string& target) {
  // With the one-second bounds from SetUp, the curl calls wait about 1 second each and the WinHTTP
  // calls up to about 3 each, some 8 seconds in all. The limit of 30 leaves room for a slow
  // machine but still catches a call with no bound.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CurlDownload(url, target).error_code, curl_error);
  EXPECT_EQ(CurlPost(url, "x").error_code, curl_error);
  EXPECT_EQ(WinHttpDownload(url, target, nullptr).error_code, winhttp_error);
  EXPECT_EQ(WinHttpPost(url, "x", "").error_code, winhttp_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  (void)t;
}

TEST_F(HttpRequestTest, ServerThatNeverAnswersEndsWithinTheBound) {
  server_->SetFaults({{{"path", "/hang"}, {"hang", true}}});
  ExpectBounded(this, server_->HttpsUrl("/hang"), CURLE_OPERATION_TIMEDOUT, int32_t(platform::winhttp::kErrorTimeout),
                target_);
  // One event for each of the four calls: the repeated tries inside WinHTTP add none.
  EXPECT_EQ(TakeEvents().size(), 4u);
}

TEST_F(HttpRequestTest, HandshakeThatNeverAnswersEndsWithinTheBound) {
  // Below TLS: the connection is accepted and the handshake never answered.
  testing_support::SilentListener silent;
  // The kernel completes the TCP connection by itself, so the port looks open and the wait happens
  // in the TLS handshake. It must end in the same timeout codes as a silent HTTP server.
  ExpectBounded(this, "https://127.0.0.1:" + std::to_string(silent.port()) + "/", CURLE_OPERATION_TIMEDOUT,
                int32_t(platform::winhttp::kErrorTimeout), target_);
}

TEST_F(HttpRequestTest, StalledBodyEndsWithinTheBound) {
  server_->SetFaults({{{"path", "/stall"}, {"stall_after", 3}, {"body", "0123456789"}}});
  ExpectBounded(this, server_->HttpsUrl("/stall"), CURLE_OPERATION_TIMEDOUT, int32_t(platform::winhttp::kErrorTimeout),
                target_);
  // Three of the ten bytes did arrive, yet neither download may leave them at the target.
  EXPECT_EQ(ReadFile(target_), "<missing>");
  EXPECT_EQ(TakeEvents().size(), 4u);
}

TEST_F(HttpRequestTest, UntrustedServersAndUnconfiguredHostsFail) {
  // Without the deployment's CA the server's certificate is not trusted: verification is on.
  setenv("VELMORA_CA_FILE", "", 1);
  EXPECT_EQ(CurlPost(server_->HttpsUrl("/v3/velmora_client_update"), "{}").error_code, CURLE_PEER_FAILED_VERIFICATION);
  const HttpResponse winhttp = WinHttpPost(server_->HttpsUrl("/v3/velmora_client_update"), "{}", "");
  EXPECT_EQ(winhttp.error_code, int32_t(platform::winhttp::kErrorSecureFailure));
  // No server sent this 404: the request log below is empty. The WinHTTP helper returns it for a
  // failed handshake, so http_code alone does not prove that a server answered.
  EXPECT_EQ(winhttp.http_code, 404);
  unsetenv("VELMORA_CA_FILE");
  EXPECT_TRUE(server_->Requests().empty());

  // The built-in hosts never resolve.
  setenv("VELMORA_API_HOST", "api.velmora.invalid", 1);
  // The top-level name "invalid" is reserved and never resolves, so this needs no outside network.
  EXPECT_EQ(CurlPost(ApiUrl("/v3/velmora_client_update"), "{}").error_code, CURLE_COULDNT_RESOLVE_HOST);
  EXPECT_EQ(WinHttpPost(ApiUrl("/v3/velmora_client_update"), "{}", "").error_code,
            int32_t(platform::winhttp::kErrorNameNotResolved));
  unsetenv("VELMORA_API_HOST");
  // Two certificate failures and two name failures: a call that never reached a server is still
  // reported.
  EXPECT_EQ(TakeEvents().size(), 4u);
}

TEST_F(HttpRequestTest, ApiDebugModeSendsAllButAppDetailToTheTestHost) {
  PathManager::Instance().Init(u"Velmora");
  const std::string prod = ApiUrl("/v3/velmora_client_update");
  const std::string test = TestApiUrl("/v3/velmora_client_update");
  // Both addresses lead to the same server and port under different names, so the Host header can
  // later show which one was chosen.
  EXPECT_EQ(prod, "https://127.0.0.1:" + std::to_string(server_->https_port()) + "/v3/velmora_client_update");
  EXPECT_EQ(test, "https://localhost:" + std::to_string(server_->https_port()) + "/v3/velmora_client_update");
  EXPECT_EQ(SelectApiUrl(prod, test), prod);
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, PathManager::Instance().product_key(), u"api_debug_mode", 1));
  EXPECT_EQ(SelectApiUrl(prod, test), test);
  // An empty test URL falls back to the production one, even with debug mode on.
  EXPECT_EQ(SelectApiUrl(prod, ""), prod);
  const std::string app_detail = ApiUrl("/velmora_pc_client/velmora_get_app_detail");
  EXPECT_EQ(SelectApiUrl(app_detail, app_detail), app_detail);  // its test URL is its own

  EXPECT_TRUE(CurlPost(SelectApiUrl(prod, test), "{}").PostSucceeded());
  // Confirms the choice on the wire, beyond the returned string: the request really went out under
  // the test name.
  EXPECT_EQ(OnlyRequest()["headers"]["Host"], "localhost:" + std::to_string(server_->https_port()));
}

}  // namespace
