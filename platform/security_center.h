// The antivirus products registered with Windows' Security Center (WMI ROOT\SecurityCenter2,
// class AntiVirusProduct): machine.json "antivirus_products" lists their display names; a Linux
// host registers none.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The "displayName" of each product in query order; nothing when the query fails
// ("antivirus_products": null).
std::optional<std::vector<std::u16string>> AntiVirusProductNames();

}  // namespace platform
