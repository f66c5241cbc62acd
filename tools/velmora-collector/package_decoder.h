// Taking a client's frame apart the way the report host does: frame, socket package, session key
// unwrapped with the private key, body decrypted and inflated, request package, every event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/velmora-collector/collector_keys.h"

namespace collector {

struct DecodedPackage {
  std::string error;         // empty when every step worked
  uint32_t announced = 0;    // the frame's 16-bit length
  bool ends_in_crlf = false;
  nlohmann::json header = nlohmann::json::array();  // [key, value] pairs in their order
  std::string session_key;   // empty when it did not unwrap
  nlohmann::json package = nlohmann::json::object();  // the request package's fields but the events
  std::vector<nlohmann::json> events;                  // each event's fields
};

DecodedPackage DecodePackage(std::string_view frame, const CollectorKeys& keys);

}  // namespace collector
