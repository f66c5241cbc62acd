// Reading, writing and filtering the component list.
#include "src/common/data/client_update_info.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ascii_case.h"

namespace data {
namespace {

[[noreturn]] void ThrowOutOfRange(const nlohmann::json& j) {
  throw nlohmann::json::out_of_range::create(406, "number " + j.dump() + " is not a whole number in range", &j);
}

// A whole number that T holds, written as an integer or as a floating-point value (1.5e6); any
// other number makes the component invalid, as a value of another kind does.
template <typename T>
T ReadNumber(const nlohmann::json& j) {
  if (!j.is_number())
    throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
  using Limits = std::numeric_limits<T>;
  if (j.is_number_float()) {
    const double d = j.get<double>();
    // Both bounds as doubles: max() + 1 is a power of two, so the comparison is exact.
    const double upper = static_cast<double>(Limits::max() / 2 + 1) * 2.0;
    if (!(d == std::trunc(d) && d >= static_cast<double>(Limits::min()) && d < upper)) ThrowOutOfRange(j);
    return static_cast<T>(d);
  }
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(Limits::max())) ThrowOutOfRange(j);
    return static_cast<T>(u);
  }
  const int64_t i = j.get<int64_t>();
  if (i < static_cast<int64_t>(Limits::min()) ||
      (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(Limits::max())))
    ThrowOutOfRange(j);
  return static_cast<T>(i);
}

// CON, NUL, COM1 ... name devices on Windows, also with an extension ("con.7z").
bool IsWindowsDeviceName(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (platform::EqualsIgnoringAsciiCase(base, device)) return true;
  if (base.size() == 4 && base[3] >= '0' && base[3] <= '9')
    for (const char* device : {"COM", "LPT"})
      if (platform::EqualsIgnoringAsciiCase(base.substr(0, 3), device)) return true;
  return false;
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
  // Windows drops a trailing dot or blank from a file name, and opens a device for a device name:
  // either would put the archive or the folder somewhere else than the name says.
  if (name.empty() || name.size() > 64 || name.back() == '.' || name.back() == ' ') return false;
  if (IsWindowsDeviceName(name)) return false;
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
