// A file that a fault handler may append to: opened beforehand, then written with write(2)
// alone, and the wall-clock time read without locks or allocation, both safe in a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

// Opens the file for appending (replacing an earlier one) and takes the local time zone's
// offset from UTC of this moment, which the fault time then uses. False when it cannot be opened.
bool OpenFaultLog(const std::filesystem::path& host_file);

// Appends the bytes in one write; does nothing when no file is open. Async-signal-safe.
void WriteFaultLog(const char* text, size_t size);

// Local time now, at the offset taken by OpenFaultLog. Async-signal-safe.
struct FaultTime {
  uint32_t month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};
FaultTime FaultTimeNow();

}  // namespace platform
