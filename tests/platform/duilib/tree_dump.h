// Reading a window's control tree as the window driver dumps it (JSON).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kit_testing {

// The first control of that name in the tree, depth first; null when there is none.
inline nlohmann::json FindNode(const nlohmann::json& node, const std::string& name) {
  if (node.value("name", "") == name) return node;
  for (const nlohmann::json& child : node.value("children", nlohmann::json::array()))
    if (nlohmann::json found = FindNode(child, name); !found.is_null()) return found;
  return nullptr;
}

}  // namespace kit_testing
