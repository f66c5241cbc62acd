// Where the host's kernel views lie: /sys and /proc, or the folders machine.json names in their
// place, so that the facts read from them can be shown on a machine that has other hardware.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// "sysfs_root" of machine.json (a relative path is taken against the machine root), else "/sys".
std::filesystem::path SysfsRoot();
// "procfs_root" of machine.json, else "/proc".
std::filesystem::path ProcfsRoot();
// "udev_data_root" of machine.json, else "/run/udev/data" (udev's device records).
std::filesystem::path UdevDataRoot();

// The value a kernel-view file holds: its first line without trailing blanks; nothing when the
// file cannot be read.
std::optional<std::string> ReadKernelValue(const std::filesystem::path& file);

}  // namespace platform
