// File times as Windows keeps them, for the few callers that read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The creation time of a file or folder in seconds since 1970-01-01 UTC: the host's birth time,
// or its modification time where the file system keeps none; nothing when the path cannot be
// read.
std::optional<uint64_t> FileCreationUnixTime(std::u16string_view windows_path);

}  // namespace platform
