// The generic "recall" request of the maker's API service.
#include "src/common/data/velmora_recall_fetcher.h"

#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>

#include "foundation/guid_text.h"
#include "foundation/logger.h"
#include "src/common/data/json_text.h"
#include "src/common/http_request.h"

namespace {

// Builds a JSON command envelope, posts it with its own header list and digs the first item's
// "fieldS" out of the reply. Transport and parse failures are logged and give an empty result.
constexpr const char* kRecallPath = "/velmoraopen/velmora_recall";

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string MakeRecallRequestBody(const std::string& cmd, const std::string& bid, const nlohmann::json& list) {
  // Each call makes a new requestId, so two bodies for the same arguments differ.
  const nlohmann::json body{{"condition", {{"bid", bid}, {"listS", list}}},
                            {"reqHead", {{"cmd", cmd}, {"requestId", NewGuidText()}}}};
  return CompactJson(body);
}

std::optional<nlohmann::json> FetchVelmoraRecall(const std::string& cmd, const std::string& bid,
                                                 const nlohmann::json& list) {
  const std::string url = SelectApiUrl(ApiUrl(kRecallPath), TestApiUrl(kRecallPath));
  const std::string body = MakeRecallRequestBody(cmd, bid, list);
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const std::string& line : {std::string("Content-Type: application/json"),
                                  fmt::format("Content-Length: {}", body.size()),
                                  fmt::format("Zuv-Access-Businessid: {}", bid)}) {
    // curl copies the line and returns the list's head, which from the second line on is the
    // pointer already owned. It must therefore be released before the reset, or the reset would
    // free the list it keeps. On a null return the old list is still owned and is freed as the
    // exception leaves.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    (void)headers.release();
    headers.reset(grown);
  }
  const HttpResponse response = CurlPostWithHeaders(url, headers.get(), body);
  if (response.http_code > 399 || response.error_code != 0 || response.body.empty()) {
    VLOG("curl request fail, error_code: {}, http_code: {}", response.error_code, response.http_code);
    return std::nullopt;
  }
  try {
    // Writing access on purpose: a missing key or element reads as null instead of failing.
    nlohmann::json reply = nlohmann::json::parse(response.body);
    // A reply without these keys yields a JSON null inside a filled optional, so callers must
    // check the value too. A wrong kind, such as a text for "queue", throws and gives an empty
    // result.
    return reply["queue"][0]["items"][0]["fieldS"];
  } catch (const nlohmann::json::exception& e) {
    VLOG("json parse fail, message: {}", e.what());
    return std::nullopt;
  }
}
