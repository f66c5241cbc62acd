// The process snapshot of the sandbox machine: running processes found by executable name, seen
// only when they work under the same machine root (the host runs other machines' processes too).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// Ids (ascending) of the running processes of this machine root whose executable file name equals
// `exe_name` without regard to ASCII case, as Windows compares them. The name is the base name of
// the process's executable (never `comm`, which is cut at 15 bytes); for a #! script it is the
// script's name. Processes whose executable or environment cannot be read are left out.
std::vector<uint32_t> FindProcessesByExeName(std::u16string_view exe_name);

}  // namespace platform
