// Security Center products from machine.json.
#include "platform/security_center.h"

#include <nlohmann/json.hpp>

#include "platform/machine_profile.h"
#include "platform/unicode.h"

namespace platform {

// Reads the names from the machine profile. A missing key gives an empty list, a value that is not
// an array gives nothing, and array elements that are not strings are skipped.
std::optional<std::vector<std::u16string>> AntiVirusProductNames() {
  const nlohmann::json profile = MachineProfile();
  std::vector<std::u16string> names;
  auto it = profile.find("antivirus_products");
  if (it == profile.end()) return names;
  if (!it->is_array()) return std::nullopt;
  for (const auto& name : *it)
    if (name.is_string()) names.push_back(Utf8ToUtf16(name.get<std::string>()));
  return names;
}

}  // namespace platform
