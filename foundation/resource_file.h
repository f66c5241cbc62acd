// Writing a resource of the program's image to a file (the 7-Zip library, "CUSTOM" 103, before
// extraction).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/resources.h"

// Writes the resource (type text and number; number 0 is no resource) to the file, making its
// missing folders. The file is written under a temporary name beside it and renamed over the old
// one, so a process that still has the old file loaded keeps its intact copy. Returns 0, also when
// an argument is null or empty or the module has no such (or an empty) resource, in which case
// nothing is written; else the Win32 error of the failing step.
uint32_t WriteResourceToFile(platform::ModuleHandle module, uint16_t resource_id, std::u16string_view path,
                             std::u16string_view resource_type);

// The SHA-256 (lower-case hex) of a resource of the program's image, so that a file written
// from it can be checked before it is loaded; empty when there is no such resource.
std::string ResourceSha256(platform::ModuleHandle module, std::u16string_view resource_type, uint16_t resource_id);
