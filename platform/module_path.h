// Where the running program and its modules lie on the host (GetModuleFileName's stand-in).
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The program's own executable (/proc/self/exe, resolved).
std::optional<std::filesystem::path> OwnExecutablePath();

// The file of the module (the program or a shared library) that holds the code at this address.
std::optional<std::filesystem::path> ModulePathOf(const void* code_address);

}  // namespace platform
