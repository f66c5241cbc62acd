// The privileges of the process token. Which ones the token holds follows elevation, as on
// Windows: an elevated administrator holds the administrative ones, a standard user a few.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// AdjustTokenPrivileges for one privilege: 0 when it was switched, ERROR_NO_SUCH_PRIVILEGE (1313)
// for a name Windows does not know, ERROR_NOT_ALL_ASSIGNED (1300) when the token lacks it.
uint32_t AdjustTokenPrivilege(std::u16string_view name, bool enable);

// Whether the privilege is held and enabled.
bool IsTokenPrivilegeEnabled(std::u16string_view name);

}  // namespace platform
