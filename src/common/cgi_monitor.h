// CgiMonitor: times one exchange of an HTTP helper and reports it as the "cgi_monitor" event,
// with the request and the response added when the exchange failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "src/common/http_response.h"

class CgiMonitor {
 public:
  // A download: method "Download", request body "null".
  explicit CgiMonitor(std::string url);
  // A POST (an upload passes a description of its file, never the file's contents).
  CgiMonitor(std::string url, std::string body);

  // Builds the parameters and hands the event to the report facade.
  void Report(const HttpResponse& response);

  std::map<std::string, std::string> MakeSuccessParams() const;
  // The bodies in it are cut by BoundedBodyText.
  std::map<std::string, std::string> MakeFailureParams(const HttpResponse& response);

 private:
  int64_t start_ms_;
  std::string url_;
  const char* method_;
  std::string request_body_;
};

// A body as reported (and so logged): up to kReportedBodyBytes of it, and when it is longer, its
// full length after the cut ("... [20971520 bytes]").
inline constexpr size_t kReportedBodyBytes = 2048;
std::string BoundedBodyText(const std::string& body);

// The URL as reported: no user name or password, and the values of query parameters that
// carry credentials (token, sign, key, session, auth, ticket, secret, password...) replaced.
std::string RedactUrl(const std::string& url);
// The header as reported: cookie and authorisation lines left out.
std::string RedactHeader(const std::string& header);
