// libcurl option setting shared by the file-information request and the slice transfers:
// logged refusals, request headers, and the transport settings every request must have
// (http and https only, also along redirects; certificate and host always verified).
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>

#include "slicedl/options.h"
#include "slicedl/verbose.h"

namespace slicedl {

// Sets one option; a refusal is logged as "<call> failed, return: <code>.\n" and the caller
// goes on, as with every option but the byte range.
template <typename Value>
void SetOption(CURL* curl, CURLoption option, Value value, const char* call, const VerboseFunctor& log) {
  const CURLcode code = curl_easy_setopt(curl, option, value);
  if (code != CURLE_OK) OutputVerbose(log, "{} failed, return: {}.\n", call, static_cast<long>(code));
}

// The extra request headers, one "name: value" line per entry in key order; null for none.
curl_slist* BuildHeaderList(const std::map<std::string, std::string>& headers);

// URL, proxy, no signals, redirects (http/https only), TLS verification with the options' CA
// file trusted beside the system's. `call_prefix` names the handle in the logged texts.
void SetCommonTransferOptions(CURL* curl, const Options& options, const std::string& url, const char* call_prefix,
                              const VerboseFunctor& log);

// True for a URL whose scheme is http or https (any letter case).
bool IsHttpUrl(const std::string& url);

}  // namespace slicedl
