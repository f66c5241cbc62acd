// The sandbox machine: the one host folder that holds everything Windows keeps for a machine
// (registry, drives, named objects, machine profile, deployment settings).
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace platform {

// The machine root: $VELMORA_MACHINE_ROOT, else $XDG_STATE_HOME/velmora/machine, else
// ~/.local/state/velmora/machine. Made (mode 0700, with drive C: and the known folders) on
// first use; a change of the environment variable is followed, so tests can switch roots.
std::filesystem::path MachineRoot();

// A file or folder directly below the root ("registry.db", "machine.json", "kobj", ...).
std::filesystem::path MachineFile(const std::filesystem::path& name);

// The root a process with this environment works in (the same rule, without laying it out), so a
// peer's root can be told from its environment block ("NAME=value" entries).
std::filesystem::path MachineRootForEnvironment(const std::map<std::string, std::string>& environment);

}  // namespace platform
