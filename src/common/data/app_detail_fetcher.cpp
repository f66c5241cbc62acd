// The app-detail fetcher with its process cache and its Configs.db cache.
#include "src/common/data/app_detail_fetcher.h"

#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/common/data/config_table.h"
#include "src/common/data/json_text.h"
#include "src/common/env_info.h"
#include "src/common/http_request.h"

namespace data {

void from_json(const nlohmann::json& j, AppDetail& detail) {
  detail = AppDetail{};
  detail.pkg_name = j.at("pkg_name").get<std::string>();
  detail.app_name = j.at("app_name").get<std::string>();
  detail.icon = j.at("icon").get<std::string>();
  detail.downloader_icon = j.at("downloader_icon").get<std::string>();
  detail.game_type = j.at("game_type").get<int32_t>();
  if (j.contains("developer")) detail.developer = j.at("developer").get<std::string>();
}

void to_json(nlohmann::json& j, const AppDetail& detail) {
  j = nlohmann::json{{"pkg_name", detail.pkg_name},
                     {"app_name", detail.app_name},
                     {"icon", detail.icon},
                     {"downloader_icon", detail.downloader_icon},
                     {"game_type", detail.game_type}};
  if (detail.developer) j["developer"] = *detail.developer;
}

}  // namespace data

namespace {

constexpr const char* kAppDetailPath = "/velmora_pc_client/velmora_get_app_detail";

// The process cache. The SDK window is its one caller today, but a lock costs nothing here and
// keeps a second caller from corrupting the map.
struct MemoryCache {
  std::mutex mutex;
  std::unordered_map<std::string, data::AppDetail> details;
};

MemoryCache& Cache() {
  static MemoryCache cache;
  return cache;
}

std::optional<data::AppDetail> ReadCachedRow(config_table::ConfigTable& table, const std::string& key) {
  const std::optional<config_table::ConfigItem> row = table.Get(key);
  if (!row) return std::nullopt;
  try {
    return nlohmann::json::parse(row->value).get<data::AppDetail>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string AppDetailCacheKey(const std::string& package_name) {
  return fmt::format("velmora.{}.fetcher.cache.app_detail", package_name);
}

std::string MakeAppDetailRequestBody(const std::string& package_name) {
  nlohmann::json env_info;
  to_json(env_info, GetEnvInfo());
  return CompactJson(nlohmann::json{{"pkg_name", package_name}, {"env_info", env_info}});
}

std::optional<data::AppDetail> FetchAppDetail(const std::string& package_name) {
  config_table::ConfigTable table(LocalDatabaseFile(u"Configs.db"));
  MemoryCache& cache = Cache();
  {
    const std::lock_guard lock(cache.mutex);
    if (const auto it = cache.details.find(package_name); it != cache.details.end()) return it->second;
  }

  // The app-detail endpoint has no test twin: the debug setting does not move it.
  const HttpResponse response = CurlPost(ApiUrl(kAppDetailPath), MakeAppDetailRequestBody(package_name));
  if (!response.PostSucceeded()) return std::nullopt;

  const std::string key = AppDetailCacheKey(package_name);
  std::optional<data::AppDetail> detail;
  try {
    // Writing access: a missing "data" or "apps" reads as an empty object, a missing package
    // as null (which then fails the read).
    nlohmann::json reply = nlohmann::json::parse(response.body);
    detail = reply["data"]["apps"][package_name].get<data::AppDetail>();
  } catch (const nlohmann::json::exception&) {
    detail.reset();
  }
  if (!detail) return ReadCachedRow(table, key);

  nlohmann::json row;
  to_json(row, *detail);
  table.Set({key, CompactJson(row), false, ""});
  const std::lock_guard lock(cache.mutex);
  cache.details[package_name] = *detail;
  return detail;
}
