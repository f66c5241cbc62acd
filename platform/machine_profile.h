// The machine profile (machine.json): facts Linux cannot give the way Windows does.
// Absent keys fall back to the host or to documented defaults; see docs/machine-profile.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

// machine.json below the current machine root, parsed; an empty object when it is absent or
// not a JSON object. Re-read when the file changes.
nlohmann::json MachineProfile();

// The same, for a given root (used while the root itself is being laid out).
nlohmann::json ReadMachineProfile(const std::filesystem::path& root);

// "elevated" (bool) in the profile, else whether the process runs as root.
bool IsElevatedProcess();
// "session_id" (number) in the profile, default 1: keys the Local\ object namespace.
uint32_t SessionId();
// "user" (text) in the profile, else the host user's name.
std::string UserName();
std::string UserName(const nlohmann::json& profile);

}  // namespace platform
