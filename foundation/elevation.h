// The process token: whether it runs elevated, and switching one of its privileges.
#pragma once

#include <string_view>

// True when the process runs elevated (as root, unless machine.json says otherwise).
bool IsElevated();

// Enables or disables the named privilege ("SeDebugPrivilege"); true when the token now has it in
// that state. False for an unknown name or one the token does not hold.
bool SetPrivilege(bool enable, std::u16string_view privilege_name);
bool DisablePrivilege(std::u16string_view privilege_name);
