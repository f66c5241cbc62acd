// Where a program named on a command line or given to the shell lies: a path is taken as it is,
// a bare name is looked for the way Windows looks for it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/win_path.h"

// The host file of the program. A name with a folder part is mapped as it stands (relative to
// `working_folder` when given). A bare name gets ".exe" when it has no extension and is searched
// in the working folder, the program's own folder, C:\Windows\System32 and C:\Windows; empty when
// it is in none of them.
std::optional<std::filesystem::path> FindProgram(std::u16string_view program, std::u16string_view working_folder);
