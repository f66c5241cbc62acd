// velmora-devserver as its users see it: Range and HEAD answers, the request log, the fault
// switches changed between requests, deployment.json and the idle exit.
#include "tests/support/devserver.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "platform/machine_root.h"
#include "tests/support/test_root.h"

namespace {

using testing_support::DevServer;
using testing_support::DevServerOptions;

// Starts the real server as a separate process, sends it requests through libcurl and checks both
// the answers and the server's own request log. A fixture test passes its folders through
// Options() to a DevServer, calls Fetch for each ordinary transfer and reads the Reply; SetFaults
// bends later answers in between. Several checks pick log entries by index, so adding, removing or
// reordering a request in those tests shifts what they look at. The idle test forks the program
// itself, because it needs the exit status of a server nobody stopped.
struct Reply {
  long status = 0;
  CURLcode code = CURLE_OK;
  std::string body;
  std::string headers;
};

// Serves as both body and header callback, with `out` pointing to the string to fill. libcurl
// takes any return value other than size * n as a failure and aborts the transfer.
size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Makes one transfer on a handle of its own, so no option carries over to the next. `form` is a
// function because a mime body must be built from the handle that sends it. Redirects are not
// followed, libcurl's default, so a 302 comes back as it is. When no response arrives, `status`
// stays 0 and `code` tells why.
Reply Fetch(const DevServer& server, const std::string& url, const std::string& range = {}, bool head = false,
            curl_mime* (*form)(CURL*) = nullptr, const std::string& header = {}) {
  Reply r;
  CURL* curl = curl_easy_init();
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, server.ca_file().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  // "0-9" goes out as "Range: bytes=0-9"; an empty string sends no Range header at all.
  if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_mime* mime = form ? form(curl) : nullptr;
  if (mime) curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  r.code = curl_easy_perform(curl);
  // The status is read even after a failed transfer: a body cut short still had its status line.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  // The form and the header list are used during the transfer, so they are freed only after it;
  // libcurl accepts null for both.
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return r;
}

// The value of a header in a reply's header block, or "".
std::string HeaderValue(const Reply& r, const std::string& name) {
  const size_t at = r.headers.find(name + ": ");
  if (at == std::string::npos) return {};
  // Skips the name, the colon and the space: for "ETag" found at 0 the value starts at 6.
  const size_t from = at + name.size() + 2;
  return r.headers.substr(from, r.headers.find("\r\n", from) - from);
}

// The letter at offset i follows from i % 26, so bytes from a wrong offset show up unless they are
// off by a multiple of 26. Offset 10 holds 'k', offset 500 holds 'g'.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Gives each test new folders, so one that rewrites data.bin cannot disturb another. The server is
// started by the test itself, after SetUp has filled them.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = testing_support::MakeTempDir("files");
    std::ofstream(files_ / "data.bin", std::ios::binary) << Pattern(1000);
    // Opening the stream is enough to create the file with no bytes.
    std::ofstream(files_ / "empty.bin", std::ios::binary);
    replies_ = testing_support::MakeTempDir("replies");
    std::filesystem::create_directories(replies_ / "v3");
    std::ofstream(replies_ / "v3" / "velmora_client_update.json") << R"({"ret":0})";
  }
  // Plain HTTP is off by default; tests that build addresses with HttpUrl pass true.
  DevServerOptions Options(bool http = false) const {
    DevServerOptions o;
    o.http = http;
    o.files = files_;
    o.replies = replies_;
    return o;
  }
  std::filesystem::path files_, replies_;
};

TEST_F(DevServerTest, AnswersRangesLikeAFileServer) {
  DevServer server(Options());
  const std::string all = Pattern(1000);
  // For a file of 1000 bytes the last valid offset is 999. So "-5" starts at 1000 - 5 = 995,
  // "500-5000" is clipped to 999, and "1000-" begins past the end and gets 416.
  const struct {
    std::string range;
    long status;
    std::string body;
    std::string content_range;
  } cases[] = {
      {"", 200, all, ""},
      {"0-9", 206, all.substr(0, 10), "bytes 0-9/1000"},
      {"990-", 206, all.substr(990), "bytes 990-999/1000"},
      {"-5", 206, all.substr(995), "bytes 995-999/1000"},
      {"500-5000", 206, all.substr(500), "bytes 500-999/1000"},
      {"1000-", 416, "", "bytes */1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const Reply r = Fetch(server, server.HttpsUrl("/files/data.bin"), c.range);
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    if (!c.content_range.empty()) {
      EXPECT_NE(r.headers.find("Content-Range: " + c.content_range), std::string::npos);
    }
  }
  const Reply head = Fetch(server, server.HttpsUrl("/files/data.bin"), "", true);
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.headers.find("Content-Length: 1000"), std::string::npos);
  EXPECT_EQ(Fetch(server, server.HttpsUrl("/files/../data.bin")).status, 404);
  EXPECT_EQ(Fetch(server, server.HttpsUrl("/files/empty.bin")).body, "");

  // Six cases plus the HEAD, the 404 and the empty file make nine entries. Entry 0 is the request
  // without a range, entry 1 is "0-9" and entry 6 is the HEAD. The wait is needed because an entry
  // appears only once its answer is over, which the client may notice first.
  const auto log = server.WaitForRequests(std::size(cases) + 3);
  ASSERT_EQ(log.size(), std::size(cases) + 3);
  EXPECT_EQ(log[1]["range"], "bytes=0-9");
  EXPECT_EQ(log[1]["bytes_sent"], 10);
  EXPECT_EQ(log[std::size(cases)]["method"], "HEAD");
}

// Takes the validators from a HEAD answer and sends them back in If-Range: a match gives the part
// (206), a mismatch the whole file (200), so a client never joins pieces of two different
// contents.
TEST_F(DevServerTest, ARangeHoldsOnlyWhileItsValidatorDoes) {
  DevServer server(Options());
  const std::string url = server.HttpsUrl("/files/data.bin");
  const Reply head = Fetch(server, url, "", true);
  const std::string etag = HeaderValue(head, "ETag");
  const std::string date = HeaderValue(head, "Last-Modified");
  // A leading quote means a strong tag; a weak one starts with W/ and may not be used in If-Range.
  ASSERT_EQ(etag.front(), '"');
  ASSERT_NE(date, "");
  const struct {
    std::string if_range;
    long status;
  } cases[] = {{"If-Range: " + etag, 206}, {"If-Range: " + date, 206}, {"If-Range: \"other\"", 200},
               {"If-Range: Thu, 01 Jan 1970 00:00:00 GMT", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.if_range);
    EXPECT_EQ(Fetch(server, url, "0-9", false, nullptr, c.if_range).status, c.status);
  }
  // Rewriting the file changes its ETag.
  std::ofstream(files_ / "data.bin", std::ios::binary) << Pattern(999) << 'x';
  // The new content is again 999 + 1 = 1000 bytes with only the last letter changed, so a tag made
  // from the length alone would fail here.
  EXPECT_NE(HeaderValue(Fetch(server, url, "", true), "ETag"), etag);
  EXPECT_EQ(Fetch(server, url, "0-9", false, nullptr, "If-Range: " + etag).status, 200);

  // A rule's headers replace the server's own, and If-Range is held against what is announced.
  server.SetFaults({{{"path", "/files/data.bin"}, {"headers", {{"ETag", "\"set\""}, {"Accept-Ranges", "none"}}}}});
  const Reply bent = Fetch(server, url, "", true);
  EXPECT_EQ(HeaderValue(bent, "ETag"), "\"set\"");
  EXPECT_EQ(HeaderValue(bent, "Accept-Ranges"), "none");
  // HeaderValue returns the first match only, so this search proves that the server's own line is
  // gone and not merely preceded by the rule's.
  EXPECT_EQ(bent.headers.find("Accept-Ranges: bytes"), std::string::npos);
  EXPECT_EQ(Fetch(server, url, "0-9", false, nullptr, "If-Range: \"set\"").status, 206);
}

// Both hosts lead to the same port and differ only in name, so the Host header in the log shows
// which setting a client used. Fetching by "localhost" also needs a certificate valid for that
// name, since libcurl checks it.
TEST_F(DevServerTest, WritesDeploymentSettingsAndServesReplies) {
  DevServer server(Options());
  std::ifstream in(platform::MachineFile("deployment.json"));
  const nlohmann::json deployment = nlohmann::json::parse(in);
  EXPECT_EQ(deployment["api_host"], "127.0.0.1:" + std::to_string(server.https_port()));
  EXPECT_EQ(deployment["test_api_host"], "localhost:" + std::to_string(server.https_port()));
  EXPECT_EQ(deployment["ca_file"], server.ca_file().string());

  const Reply r = Fetch(server, "https://" + deployment["test_api_host"].get<std::string>() + "/v3/velmora_client_update");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ret":0})");
  EXPECT_EQ(Fetch(server, server.HttpsUrl("/v3/none")).status, 404);
  const auto log = server.WaitForRequests(2);
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0]["headers"]["Host"], "localhost:" + std::to_string(server.https_port()));
}

// Adds "second" before "first" so that a log that sorted the fields would be noticed. The caller
// owns the returned form; Fetch frees it after the transfer.
curl_mime* UploadForm(CURL* curl) {
  curl_mime* mime = curl_mime_init(curl);
  for (const char* name : {"second", "first"}) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, "v", CURL_ZERO_TERMINATED);
  }
  curl_mimepart* file = curl_mime_addpart(mime);
  curl_mime_name(file, "file");
  curl_mime_filename(file, "data");
  // The length is taken up to the terminator, which gives the 5 bytes expected in the log.
  curl_mime_data(file, "12345", CURL_ZERO_TERMINATED);
  return mime;
}

TEST_F(DevServerTest, KeepsLogUploadsUnderTheirRemotePathAndLogsTheFields) {
  DevServer server(Options(true));
  const Reply r = Fetch(server, server.HttpUrl("/upload/callback_log?remote_path=a/b.7z"), "", false, UploadForm);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":0,"remote_path":"a/b.7z"})");
  std::ifstream kept(server.uploads_dir() / "a" / "b.7z", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "12345");
  // A path that climbs out of the folder and a missing path are both refused with 400.
  for (const char* bad : {"/upload/callback_log?remote_path=../escape", "/upload/callback_log"})
    EXPECT_EQ(Fetch(server, server.HttpUrl(bad), "", false, UploadForm).status, 400) << bad;
  // This is where "../escape" would land, one level above the uploads folder.
  EXPECT_FALSE(std::filesystem::exists(server.uploads_dir().parent_path() / "escape"));

  // Refused uploads are logged too: one kept and two refused make three.
  const auto log = server.WaitForRequests(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["query"], "remote_path=a/b.7z");
  const auto& parts = log[0]["multipart"];
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["name"], "second");
  EXPECT_EQ(parts[1]["name"], "first");
  EXPECT_EQ(parts[2]["name"], "file");
  EXPECT_EQ(parts[2]["filename"], "data");
  EXPECT_EQ(parts[2]["size"], 5);
}

// Each SetFaults call replaces the whole set, so no rule lasts into the next step. The log checks
// at the end depend on the order of all ten requests.
TEST_F(DevServerTest, FaultSwitchesChangeBetweenRequests) {
  DevServer server(Options(true));
  const std::string url = server.HttpUrl("/files/data.bin");
  const std::string all = Pattern(1000);

  server.SetFaults({{{"path", "/files/*"}, {"status", 503}, {"times", 1}}});
  EXPECT_EQ(Fetch(server, url).status, 503);
  EXPECT_EQ(Fetch(server, url).status, 200);  // the rule is spent

  server.SetFaults({{{"path", "/files/data.bin"}, {"cut_after", 100}}});
  // The announced length exceeds the 100 bytes that arrive, which libcurl reports as a partial
  // file.
  Reply cut = Fetch(server, url);
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body, all.substr(0, 100));

  server.SetFaults({{{"path", "/files/data.bin"}, {"corrupt_at", 10}}});
  // `corrupt_at` counts from the start of the file, not of the answer: with a range starting at 5,
  // offset 10 is body[10 - 5], and its bits are all inverted.
  Reply wrong = Fetch(server, url, "5-14");
  ASSERT_EQ(wrong.body.size(), 10u);
  EXPECT_EQ(wrong.body[5], static_cast<char>(~all[10]));
  EXPECT_EQ(wrong.body.substr(0, 5), all.substr(5, 5));

  server.SetFaults({{{"path", "/files/data.bin"}, {"ignore_range", true}}});
  EXPECT_EQ(Fetch(server, url, "0-9").status, 200);

  server.SetFaults({{{"path", "/files/data.bin"}, {"method", "HEAD"}, {"status", 404}}});
  EXPECT_EQ(Fetch(server, url, "", true).status, 404);
  EXPECT_EQ(Fetch(server, url).status, 200);

  server.SetFaults({{{"path", "/loop"}, {"status", 302}, {"location", "/loop"}}});
  Reply loop = Fetch(server, server.HttpUrl("/loop"));
  EXPECT_EQ(loop.status, 302);
  EXPECT_NE(loop.headers.find("Location: /loop"), std::string::npos);

  // An endless body goes on past any length: the client stops it, here after 3 MiB.
  server.SetFaults({{{"path", "/files/data.bin"}, {"endless", true}}});
  {
    std::string got;
    CURL* endless = curl_easy_init();
    curl_easy_setopt(endless, CURLOPT_URL, url.c_str());
    curl_easy_setopt(endless, CURLOPT_WRITEDATA, &got);
    // The plus sign turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs.
    curl_easy_setopt(endless, CURLOPT_WRITEFUNCTION, +[](char* data, size_t s, size_t n, void* out) {
      auto* body = static_cast<std::string*>(out);
      // Returning 0 for a chunk with data makes libcurl stop with CURLE_WRITE_ERROR. The size is
      // tested before appending, so the body ends just above 3 MiB.
      if (body->size() > (3u << 20)) return size_t{0};
      body->append(data, s * n);
      return s * n;
    });
    EXPECT_EQ(curl_easy_perform(endless), CURLE_WRITE_ERROR);
    curl_easy_cleanup(endless);
    ASSERT_GT(got.size(), 3u << 20);
    // The endless body repeats the file: offset 1000 is 'a' again, where an unbroken pattern would
    // have 'm'.
    EXPECT_EQ(got.substr(0, 2000), all + all);
  }

  // The control endpoint replaces the set too, and is not logged.
  CURL* curl = curl_easy_init();
  const std::string control = server.HttpUrl("/_control/faults");
  const std::string rules = R"([{"path":"/files/data.bin","status":418}])";
  curl_easy_setopt(curl, CURLOPT_URL, control.c_str());
  // libcurl keeps only the pointer, so `rules` must live until the transfer is done. This option
  // also makes the request a POST.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, rules.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  EXPECT_EQ(Fetch(server, url).status, 418);

  // Entry 0 is the 503 made by a rule, entry 1 the request after that rule was spent, and entry 2
  // the cut transfer. The control request would have been an eleventh entry.
  const auto log = server.WaitForRequests(10);
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log[2]["bytes_sent"], 100);
  EXPECT_EQ(log[0]["fault"], 0);
  EXPECT_FALSE(log[1].contains("fault"));
}

TEST(DevServerIdle, ExitsByItselfWhenIdle) {
  const std::filesystem::path dir = testing_support::MakeTempDir("idle");
  const std::string bin = (testing_support::BuildDir() / "bin" / "velmora-devserver").string();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(bin.c_str(), bin.c_str(), "--idle-timeout", "1", "--ca-out", (dir / "ca.pem").c_str(), "--port-file",
          (dir / "ports.json").c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit keeps the child from running the test process's exit
    // handlers, and 127 fails the last check.
    _exit(127);
  }
  int status = -1;
  pid_t done = 0;
  for (int i = 0; i < 100 && done == 0; ++i) {  // up to 10 s for a 1 s idle time-out
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Returns 0 while the server still runs and its pid once it has ended.
    done = waitpid(pid, &status, WNOHANG);
  }
  // Ends and reaps a server that did not stop; `done` stays 0, so the check below still fails.
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(done, pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
