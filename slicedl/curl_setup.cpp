// Transport options common to every request of the downloader.
#include "slicedl/curl_setup.h"

#include "slicedl/file_util.h"
#include "slicedl/string_util.h"

namespace slicedl {
namespace {
// Debian's OpenSSL trust store, kept when a deployment adds its own CA file.
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
}  // namespace

// The caller owns the returned list and must release it with curl_slist_free_all once the transfer
// that uses it has ended.
curl_slist* BuildHeaderList(const std::map<std::string, std::string>& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    curl_slist* next = curl_slist_append(list, (name + ": " + value).c_str());
    // A failed append returns null and leaves the old list intact, so the head is replaced only on
    // success. Entries after the failing one are left out, and what was built can still be freed.
    if (!next) break;
    list = next;
  }
  return list;
}

void SetCommonTransferOptions(CURL* curl, const Options& options, const std::string& url, const char* prefix,
                              const VerboseFunctor& log) {
  const std::string p(prefix);
  SetOption(curl, CURLOPT_VERBOSE, 0L, (p + "CURLOPT_VERBOSE, 0L)").c_str(), log);
  // Downloads run on their own threads, where libcurl's signal-based timeouts would be unsafe.
  SetOption(curl, CURLOPT_NOSIGNAL, 1L, (p + "CURLOPT_NOSIGNAL, 1L)").c_str(), log);
  SetOption(curl, CURLOPT_URL, url.c_str(), (p + "CURLOPT_URL, url.c_str())").c_str(), log);
  if (!options.proxy.empty())
    SetOption(curl, CURLOPT_PROXY, options.proxy.c_str(), (p + "CURLOPT_PROXY, options_->proxy.c_str())").c_str(), log);
  SetOption(curl, CURLOPT_FOLLOWLOCATION, 1L, (p + "CURLOPT_FOLLOWLOCATION, 1L)").c_str(), log);
  SetOption(curl, CURLOPT_MAXREDIRS, 20L, (p + "CURLOPT_MAXREDIRS, 20L)").c_str(), log);
  SetOption(curl, CURLOPT_PROTOCOLS_STR, "http,https", (p + "CURLOPT_PROTOCOLS_STR, \"http,https\")").c_str(), log);
  SetOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https",
            (p + "CURLOPT_REDIR_PROTOCOLS_STR, \"http,https\")").c_str(), log);
  SetOption(curl, CURLOPT_SSL_VERIFYHOST, 2L, (p + "CURLOPT_SSL_VERIFYHOST, 2L)").c_str(), log);
  SetOption(curl, CURLOPT_SSL_VERIFYPEER, 1L, (p + "CURLOPT_SSL_VERIFYPEER, 1L)").c_str(), log);
  if (!options.ca_file.empty()) {
    // When HostPath gives no path, the configured text is handed to libcurl as it stands.
    const auto host = HostPath(options.ca_file);
    const std::string ca = host ? host->string() : options.ca_file;
    SetOption(curl, CURLOPT_CAINFO, ca.c_str(), (p + "CURLOPT_CAINFO, ca_file)").c_str(), log);
    SetOption(curl, CURLOPT_CAPATH, kSystemCaPath, (p + "CURLOPT_CAPATH, system)").c_str(), log);
  }
}

bool IsHttpUrl(const std::string& url) {
  const std::string lower = ToLower(url.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace slicedl
