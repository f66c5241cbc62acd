// The shell-folder lookup of the paths manager: a CSIDL folder's current path, not created.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/shell_folder.h"

// Empty when the shell has no such folder.
std::optional<std::u16string> GetFolderPathAsUser(int32_t csidl);
