// The component list of the update service: one 7z archive per component with its size,
// kind, URL, MD5 and version, and the filter that keeps what this installation needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace data {

enum class ComponentType : int32_t {
  Other = 0,
  Store = 1,
  Virtualization = 2,
  AndroidSubsystem = 3,
  ChatMiniProgram = 4,
  CloudGame = 5,
  MessengerMiniProgram = 6,
};

// The text the windows show for a kind; kinds outside the table show the store's text.
std::u16string_view ComponentTypeText(ComponentType type);

struct Component {
  uint64_t size = 0;
  ComponentType type = ComponentType::Other;
  std::string name;
  std::string url;
  std::string md5;
  std::string version;
};

struct ClientUpdateInfo {
  std::string version;
  std::optional<std::string> exp_id;
  std::vector<Component> components;
};

// A component name becomes a file and a folder name: 1 to 64 letters, digits, '.', '_' or '-',
// not ending in a dot, and no Windows device name (CON, NUL, COM1, "con.x" ...).
bool IsValidComponentName(std::string_view name);

// All six keys are required. Numbers accept integers and floating-point values that are whole
// numbers in the field's range; another number, a boolean or any other kind is an error, as is a
// name that IsValidComponentName refuses.
void from_json(const nlohmann::json& j, Component& c);
void to_json(nlohmann::json& j, const Component& c);
// "version" and "components" are required; "exp_id" is read only when present.
void from_json(const nlohmann::json& j, ClientUpdateInfo& info);
void to_json(nlohmann::json& j, const ClientUpdateInfo& info);

// Keeps the store always, virtualisation and the Android subsystem for engine type 1, the chat
// mini program for engine type 2 or client type 4, nothing else; order is kept.
// Returns how many were removed.
size_t FilterComponents(std::vector<Component>& components, int32_t engine_type, int32_t client_type);

}  // namespace data
