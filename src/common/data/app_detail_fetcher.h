// The app-detail fetcher: name, icon and kind of the app another product asked the store to
// install, from the maker's API service, behind a process cache and a Configs.db cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace data {

struct AppDetail {
  std::string pkg_name;
  std::string app_name;
  std::string icon;
  std::string downloader_icon;
  int32_t game_type = 0;
  std::optional<std::string> developer;

  bool operator==(const AppDetail&) const = default;
};

// The five required keys through at(); "developer" only when present, and then a string.
void from_json(const nlohmann::json& j, AppDetail& detail);
// "developer" only when set.
void to_json(nlohmann::json& j, const AppDetail& detail);

}  // namespace data

// {"env_info":fresh environment record,"pkg_name":name}, compact.
std::string MakeAppDetailRequestBody(const std::string& package_name);

// The detail of the package: from the process cache, else from the service (one request, kept in
// both caches), else, when the service answered with something unusable, from the Configs.db
// row of its last good answer. Empty when none of that gives one. Never throws, never logs.
std::optional<data::AppDetail> FetchAppDetail(const std::string& package_name);

// The Configs.db key of a package's cached detail.
std::string AppDetailCacheKey(const std::string& package_name);
