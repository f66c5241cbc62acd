// Reading, writing and filtering the component list.
#include "src/common/data/client_update_info.h"

#include <algorithm>

namespace data {
namespace {

template <typename T>
T ReadNumber(const nlohmann::json& j) {
  if (!j.is_number())
    throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
  if (j.is_number_float()) return static_cast<T>(j.get<double>());
  if (j.is_number_unsigned()) return static_cast<T>(j.get<uint64_t>());
  return static_cast<T>(j.get<int64_t>());
}

}  // namespace

std::u16string_view ComponentTypeText(ComponentType type) {
  static constexpr std::u16string_view kTexts[] = {
      u"Other", u"星匣组件", u"虚拟化组件", u"Android子系统", u"畅聊小程序组件", u"云游戏组件", u"ZV小程序组件",
  };
  const auto index = static_cast<int32_t>(type);
  return index >= 0 && index < 7 ? kTexts[index] : kTexts[1];
}

bool IsValidComponentName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

void from_json(const nlohmann::json& j, Component& c) {
  c.size = ReadNumber<uint64_t>(j.at("size"));
  c.type = static_cast<ComponentType>(ReadNumber<int32_t>(j.at("type")));
  j.at("name").get_to(c.name);
  j.at("url").get_to(c.url);
  j.at("md5").get_to(c.md5);
  j.at("version").get_to(c.version);
  if (!IsValidComponentName(c.name))
    throw nlohmann::json::other_error::create(501, "invalid component name \"" + c.name + "\"", &j);
}

void to_json(nlohmann::json& j, const Component& c) {
  j = nlohmann::json{{"size", c.size}, {"type", static_cast<int32_t>(c.type)}, {"name", c.name},
                     {"url", c.url},   {"md5", c.md5},                        {"version", c.version}};
}

void from_json(const nlohmann::json& j, ClientUpdateInfo& info) {
  j.at("version").get_to(info.version);
  if (j.contains("exp_id")) {
    info.exp_id = j.at("exp_id").get<std::string>();
  } else {
    info.exp_id.reset();
  }
  const nlohmann::json& list = j.at("components");
  if (!list.is_array())
    throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + list.type_name(), &list);
  info.components = list.get<std::vector<Component>>();
}

void to_json(nlohmann::json& j, const ClientUpdateInfo& info) {
  j = nlohmann::json{{"version", info.version}, {"components", info.components}};
  if (info.exp_id) j["exp_id"] = *info.exp_id;
}

size_t FilterComponents(std::vector<Component>& components, int32_t engine_type, int32_t client_type) {
  const auto unwanted = [&](const Component& c) {
    switch (c.type) {
      case ComponentType::Store: return false;
      case ComponentType::Virtualization:
      case ComponentType::AndroidSubsystem: return engine_type != 1;
      case ComponentType::ChatMiniProgram: return !(engine_type == 2 || client_type == 4);
      default: return true;
    }
  };
  const auto first_removed = std::stable_partition(components.begin(), components.end(),
                                                   [&](const Component& c) { return !unwanted(c); });
  const size_t removed = static_cast<size_t>(components.end() - first_removed);
  components.erase(first_removed, components.end());
  return removed;
}

}  // namespace data
