// The compact JSON text that the product's stores and peers exchange.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// No whitespace, keys in ascending byte order, non-ASCII as raw UTF-8. Text that is not valid
// UTF-8 is written with U+FFFD in its place instead of failing.
inline std::string CompactJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
