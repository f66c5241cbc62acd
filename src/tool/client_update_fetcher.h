// The component-list request to the update service: up to 15 tries over libcurl, then one over
// WinHTTP; the reply checked and read. Failures store their exit code in the configuration; a
// list that WinHTTP brings leaves none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/common/data/client_update_info.h"
#include "src/common/env_info.h"

// The request body: its keys serialise in alphabetical order.
struct ClientUpdateRequest {
  std::string guid;
  int32_t scene = 2;
  uint32_t supply_channel = 0;
  int32_t oem_type = 0;
  EnvInfo env_info;
};
void to_json(nlohmann::json& j, const ClientUpdateRequest& request);

// The list, or nothing after a failure (exit code 1, 6 or 104 stored).
std::optional<data::ClientUpdateInfo> RequestClientUpdateInfo();
