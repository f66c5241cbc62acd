// Libraries and helper programs that the installer loads or runs only when their code signature
// is one of the trusted signers'. An unverified file counts as missing, with a log line; the
// file stays open from the check to the load or the start, so the checked bytes are what runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/held_file.h"

// The file at the Windows path, open, when it exists and verifies. *error: 2 when it is missing
// or does not verify, else the Win32 code of the failed open.
std::optional<platform::HeldFile> OpenVerifiedModule(std::u16string_view windows_path, uint32_t* error = nullptr);

// LoadLibraryW of a verified library; null when it is missing, unverified or does not load.
void* LoadVerifiedLibrary(std::u16string_view windows_path);

// Runs a verified program as RunShellExecute with waiting does (a bare name is searched the way
// Windows searches it; `parameters` are split by the Windows rules) and returns its exit code,
// or the Win32 code why it could not start: 2 for a missing or unverified program.
uint32_t RunVerifiedProgram(std::u16string_view file, std::u16string_view parameters,
                            std::u16string_view working_folder);
