// The request-monitor event: its keys for success and failure, and what it never carries.
#include "src/common/cgi_monitor.h"

#include <gtest/gtest.h>

#include "report_events/report_mgr.h"

namespace {

using Params = std::map<std::string, std::string>;

TEST(CgiMonitor, SuccessHasFourKeysAndFailureAddsTheExchange) {
  std::vector<std::pair<std::string, Params>> seen;
  // The observer holds a reference to the local vector, so it must be cleared before the test
  // returns; the manager is a singleton and outlives it.
  ReportMgr::GetInstance().SetObserver([&](const std::string& name, const Params& p) { seen.emplace_back(name, p); });
  CgiMonitor download("https://h/a.7z");
  download.Report(HttpResponse{"", "HTTP/1.1 200 OK\r\n", 200, 0});
  CgiMonitor post("https://h/api", "{\"q\":1}");
  post.Report(HttpResponse{"reply", "HTTP/1.1 500 X\r\nSet-Cookie: sid=abc\r\nServer: s\r\n\r\n", 500, 0});
  CgiMonitor refused("https://h/b.7z");
  refused.Report(HttpResponse{"", "", 0, 7});
  ReportMgr::GetInstance().SetObserver(nullptr);

  // This has to be an ASSERT, since the indexing below would run past the end if an event were
  // lacking.
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& [name, p] : seen) EXPECT_EQ(name, "cgi_monitor");
  const Params& ok = seen[0].second;
  EXPECT_EQ(ok.size(), 4u);
  EXPECT_EQ(ok.at("cgi_request_method"), "Download");
  EXPECT_EQ(ok.at("cgi_request_result"), "0");
  EXPECT_LT(std::stoull(ok.at("cgi_request_comsume")), 10000u);

  const Params& failed = seen[1].second;
  // The elapsed time varies from run to run, so it is compared with itself. Everything else must
  // match exactly, which also catches extra keys. The Set-Cookie line is gone from the header,
  // while the blank line that ends it stays.
  EXPECT_EQ(failed, (Params{{"cgi_request_url", "https://h/api"},
                            {"cgi_request_method", "Post"},
                            {"cgi_request_comsume", failed.at("cgi_request_comsume")},
                            {"cgi_request_result", "-1"},
                            {"cgi_request_body", "{\"q\":1}"},
                            {"cgi_request_http_code", "500"},
                            {"cgi_request_error_code", "0"},
                            {"cgi_request_response_body", "reply"},
                            {"cgi_request_response_header", "HTTP/1.1 500 X\r\nServer: s\r\n\r\n"}}));
  // The one-argument constructor gives no request body, which is reported as the text "null". Here
  // no HTTP status arrived, so only the error code tells what happened.
  EXPECT_EQ(seen[2].second.at("cgi_request_body"), "null");
  EXPECT_EQ(seen[2].second.at("cgi_request_http_code"), "0");
  EXPECT_EQ(seen[2].second.at("cgi_request_error_code"), "7");
}

TEST(CgiMonitor, BodiesAreReportedAsABoundedPrefixWithTheirLength) {
  // 20 << 20 is 20 x 1,048,576 = 20,971,520, the full length expected in the suffix below.
  const std::string huge(20 << 20, 'e');
  CgiMonitor post("https://h/api", std::string(5000, 'q'));
  const Params p = post.MakeFailureParams(HttpResponse{huge, "HTTP/1.1 500 X\r\n", 500, 0});
  EXPECT_EQ(p.at("cgi_request_response_body"), std::string(kReportedBodyBytes, 'e') + "... [20971520 bytes]");
  EXPECT_EQ(p.at("cgi_request_body"), std::string(kReportedBodyBytes, 'q') + "... [5000 bytes]");
  // A body exactly at the limit gets no suffix. In the second case 2047 one-byte characters and a
  // two-byte one make 2049 bytes; a cut at 2048 would fall inside the last character, so 2047 are
  // kept.
  const struct {
    std::string body;
    std::string reported;
  } cases[] = {
      {std::string(kReportedBodyBytes, 'x'), std::string(kReportedBodyBytes, 'x')},
      // A cut that would split "é" keeps the whole character out.
      {std::string(kReportedBodyBytes - 1, 'x') + "\xC3\xA9", std::string(kReportedBodyBytes - 1, 'x') + "... [2049 bytes]"},
  };
  for (const auto& c : cases) EXPECT_EQ(BoundedBodyText(c.body), c.reported);
}

TEST(CgiMonitor, UrlsLoseCredentials) {
  // Parameter names must match as a whole: "inside" contains "sid" but keeps its value. The user
  // and password go along with the '@', while the port and the fragment stay.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://h/a.7z", "https://h/a.7z"},
      {"https://user:pw@h:1/a?x=1", "https://h:1/a?x=1"},
      {"https://h/a?token=abc&v=2&Signature=zz#frag", "https://h/a?token=***&v=2&Signature=***#frag"},
      {"https://h/a?remote_path=x/y&sid=9&inside=1", "https://h/a?remote_path=x/y&sid=***&inside=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactUrl(c.in), c.out) << c.in;
  // Header names match in any letter case, and a dropped line takes its line ending with it,
  // leaving no gap.
  EXPECT_EQ(RedactHeader("A: 1\r\nset-cookie: x\r\nAuthorization: y\r\nB: 2\r\n"), "A: 1\r\nB: 2\r\n");
}

}  // namespace
