// Replacing a file's contents in one step: written under a temporary name beside it, then renamed
// over it, so a reader (or a process that has the old file mapped) never sees a partial file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace platform {

// 0, or the Win32 error of the failing step (the temporary file is removed then). The new file
// gets mode 0644 and is flushed to disk before the rename, unless `flush_to_disk` is false (the
// rename alone already keeps a killed writer from leaving a partial file).
uint32_t ReplaceFileContents(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                             bool flush_to_disk = true);

}  // namespace platform
