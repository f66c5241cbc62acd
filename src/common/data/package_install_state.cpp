// JSON form and canonical status of the package-state notice.
#include "src/common/data/package_install_state.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

// Turns a notice into JSON and reduces its many statuses to the two that the store keeps. Both
// steps leave the caller's notice untouched, and the reduction changes nothing but the status.
void to_json(nlohmann::json& j, const ProgressInfo& info) {
  j = nlohmann::json{
      {"percent", info.percent},
      {"completed_length", info.completed_length},
      {"total_length", info.total_length},
      {"download_speed", info.download_speed},
  };
}

void to_json(nlohmann::json& j, const PackageInstallState& state) {
  // This assignment replaces the whole value, so the optional keys can only be added after it.
  j = nlohmann::json{
      {"pkgname", state.pkgname},
      {"actualPkgname", state.actualPkgname},
      {"percent", state.percent},
      {"status", state.status},
      {"completedLength", state.completedLength},
      {"totalLength", state.totalLength},
      {"downloadSpeed", state.downloadSpeed},
      {"engineProgress", state.engineProgress},
  };
  auto put = [&j](const char* key, const auto& field) {
    // The test is for presence, not truth: gameType 0 and installing_market false are written, and
    // both appear by default because their members start with those values.
    if (field) j[key] = *field;
  };
  put("engine_name", state.engine_name);
  put("gameType", state.gameType);
  put("installing_market", state.installing_market);
  put("source", state.source);
  put("code", state.code);
  put("notify_source", state.notify_source);
  put("recommend_id", state.recommend_id);
  put("progress_info", state.progress_info);
  put("first_launch", state.first_launch);
}

std::optional<PackageInstallState> CanonicalizeInstallState(const PackageInstallState& state) {
  constexpr std::array<std::string_view, 2> kKept = {"Installed", "paused"};
  constexpr std::array<std::string_view, 4> kAsInstalled = {"NeedUpdate", "BeginLaunch", "CompleteLaunch",
                                                            "LaunchError"};
  constexpr std::array<std::string_view, 9> kAsPaused = {"BeginInstall", "InstallError", "Installing",
                                                         "BeginUninstall", "UnInstalling", "UnInstallError",
                                                         "active", "error", "complete"};
  // The match is exact and case-sensitive: "paused" is found, "Paused" is not.
  auto in = [&state](const auto& list) {
    for (std::string_view s : list)
      if (state.status == s) return true;
    return false;
  };
  // Percent, lengths and error code stay as they were, so "InstallError" becomes "paused" with its
  // code still set.
  PackageInstallState copy = state;
  if (in(kKept)) return copy;
  if (in(kAsInstalled)) {
    copy.status = "Installed";
    return copy;
  }
  if (in(kAsPaused)) {
    copy.status = "paused";
    return copy;
  }
  // A status in none of the lists, such as "Uninstalled", ends here, and so does an empty one.
  return std::nullopt;
}
