// The request-monitor event of the HTTP helpers.
#include "src/common/cgi_monitor.h"

#include <chrono>

#include "platform/ascii_case.h"
#include "report_events/report_mgr.h"

namespace {

// Turns one HTTP exchange into the parameters of a cgi_monitor event. The constructor stamps the
// start time; Report judges the response and builds either the success set or the larger failure
// set, reading the elapsed time as it does so. Texts are reduced on the way: the URL loses its
// user info and credential values, bodies are cut to a bound, and the header loses its cookie and
// authorisation lines.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A mark counts anywhere in the name, so "Access_Token" matches, and so does "design" through
// "sign". "sid" must be the whole name, since as a part it would also hit "side".
bool IsCredentialName(const std::string& name) {
  static const char* const kMarks[] = {"token", "sign", "key", "session", "auth", "ticket",
                                       "secret", "password", "passwd", "credential", "cookie"};
  const std::string lower = platform::ToAsciiLower(name);
  if (lower == "sid") return true;
  for (const char* mark : kMarks)
    if (lower.find(mark) != std::string::npos) return true;
  return false;
}

}  // namespace

// If a 3-byte character fills bytes 2047 to 2049 of a 3000-byte body, the cut moves back from 2048
// to 2047. The length note comes on top of the bound.
std::string BoundedBodyText(const std::string& body) {
  if (body.size() <= kReportedBodyBytes) return body;
  size_t cut = kReportedBodyBytes;
  // Never in the middle of a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return body.substr(0, cut) + "... [" + std::to_string(body.size()) + " bytes]";
}

std::string RedactUrl(const std::string& url) {
  std::string out = url;
  const size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const size_t host = scheme + 3;
    const size_t end = out.find_first_of("/?#", host);
    const size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= host) out.erase(host, at + 1 - host);
  }
  const size_t query = out.find('?');
  if (query == std::string::npos) return out;
  std::string result = out.substr(0, query + 1);
  size_t pos = query + 1;
  // "?token=abc&v=1#top" becomes "?token=***&v=1#top". After a trailing '&', pos equals the size:
  // one empty pair is added and the loop ends.
  while (pos <= out.size()) {
    size_t end = out.find_first_of("&#", pos);
    if (end == std::string::npos) end = out.size();
    const std::string pair = out.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && IsCredentialName(pair.substr(0, eq)))
      result += pair.substr(0, eq + 1) + "***";
    else
      result += pair;
    if (end < out.size()) {
      if (out[end] == '#') {
        result += out.substr(end);
        break;
      }
      result += '&';
    }
    pos = end + 1;
  }
  return result;
}

std::string RedactHeader(const std::string& header) {
  std::string out;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find('\n', pos);
    end = end == std::string::npos ? header.size() : end + 1;
    const std::string line = header.substr(pos, end - pos);
    // A line without a colon is taken whole as its name, so the status line and the closing blank
    // line stay.
    const std::string name = platform::ToAsciiLower(line.substr(0, line.find(':')));
    if (name != "set-cookie" && name != "set-cookie2" && name != "cookie" && name != "authorization" &&
        name != "proxy-authorization" && name != "www-authenticate")
      out += line;
    pos = end;
  }
  return out;
}

CgiMonitor::CgiMonitor(std::string url) : start_ms_(NowMs()), url_(std::move(url)), method_("Download"), request_body_("null") {}

CgiMonitor::CgiMonitor(std::string url, std::string body)
    : start_ms_(NowMs()), url_(std::move(url)), method_("Post"), request_body_(std::move(body)) {}

std::map<std::string, std::string> CgiMonitor::MakeSuccessParams() const {
  // The system clock can be set back during the exchange; without the clamp below, a negative time
  // would turn into a huge unsigned number.
  const int64_t elapsed = NowMs() - start_ms_;
  return {{"cgi_request_url", RedactUrl(url_)},
          {"cgi_request_method", method_},
          {"cgi_request_comsume", std::to_string(static_cast<uint64_t>(elapsed < 0 ? 0 : elapsed))},
          {"cgi_request_result", "0"}};
}

std::map<std::string, std::string> CgiMonitor::MakeFailureParams(const HttpResponse& response) {
  // Starts from the success set, so both outcomes share the URL, method and time, and then
  // overwrites the result.
  std::map<std::string, std::string> params = MakeSuccessParams();
  params["cgi_request_result"] = "-1";
  params["cgi_request_body"] = BoundedBodyText(request_body_);
  params["cgi_request_http_code"] = std::to_string(response.http_code);
  params["cgi_request_error_code"] = std::to_string(response.error_code);
  params["cgi_request_response_body"] = BoundedBodyText(response.body);
  params["cgi_request_response_header"] = RedactHeader(response.header);
  return params;
}

void CgiMonitor::Report(const HttpResponse& response) {
  // A 404 fails even with error_code 0, and a transport error fails whatever the HTTP code; a 302
  // without an error counts as success.
  const bool failed = response.http_code >= 400 || response.error_code != 0;
  ReportMgr::GetInstance().Report("cgi_monitor", failed ? MakeFailureParams(response) : MakeSuccessParams());
}
