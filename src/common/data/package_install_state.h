// The installer's state notice shared with the store client and the product's other processes,
// and the canonical form in which the install-state store keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

struct ProgressInfo {
  float percent = 0;
  uint64_t completed_length = 0;
  uint64_t total_length = 0;
  uint64_t download_speed = 0;

  bool operator==(const ProgressInfo&) const = default;
};

struct PackageInstallState {
  std::string pkgname;
  std::string actualPkgname;
  std::string percent;
  std::string status;
  std::string completedLength;
  std::string totalLength;
  std::string downloadSpeed;
  bool engineProgress = false;
  std::optional<std::string> engine_name;
  std::optional<int32_t> gameType = 0;
  std::optional<bool> installing_market = false;
  std::optional<std::string> source;
  std::optional<int32_t> code;
  std::optional<int32_t> notify_source;
  std::optional<std::string> recommend_id;
  std::optional<ProgressInfo> progress_info;
  std::optional<bool> first_launch;

  bool operator==(const PackageInstallState&) const = default;
};

// Optional fields appear only when they hold a value.
void to_json(nlohmann::json& j, const ProgressInfo& info);
void to_json(nlohmann::json& j, const PackageInstallState& state);

// The notice as the store keeps it ("Installed" or "paused"), or nothing for a status that
// leaves the stored row alone.
std::optional<PackageInstallState> CanonicalizeInstallState(const PackageInstallState& state);
