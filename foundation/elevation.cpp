// Elevation and privileges over the platform's token.
#include "foundation/elevation.h"

#include "platform/machine_profile.h"
#include "platform/privileges.h"
#include "platform/win32_error.h"

// Passes elevation and privilege requests to the platform's token. Disabling is the same call with
// the flag off, and a code other than kErrorSuccess becomes false.
bool IsElevated() { return platform::IsElevatedProcess(); }

bool SetPrivilege(bool enable, std::u16string_view privilege_name) {
  return platform::AdjustTokenPrivilege(privilege_name, enable) == platform::kErrorSuccess;
}

bool DisablePrivilege(std::u16string_view privilege_name) { return SetPrivilege(false, privilege_name); }
