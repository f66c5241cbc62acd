// Windows resources of the program's image: bytes linked into the executable at build time,
// found by type and id (FindResource/LoadResource/LockResource in one call).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// A module handle. Only the program's own image carries resources here.
using ModuleHandle = const struct ModuleImage*;

// GetModuleHandle(nullptr): the program's own image.
ModuleHandle OwnModule();

// One entry of the table the resources library links in (see resources/CMakeLists.txt).
struct ResourceEntry {
  const char* type;  // "ZIPRES", "CUSTOM", ...
  uint16_t id;
  const unsigned char* begin;
  const unsigned char* end;
};

// The resource's bytes, valid for the life of the process; empty when the module has no resource
// of that type and id (type compared without regard to ASCII case, as Windows does) or when the
// program was linked without the resources library.
std::optional<std::span<const uint8_t>> FindResource(ModuleHandle module, std::u16string_view type, uint16_t id);

// The resources library defines the table as the C symbols velmora_resource_table (the entries)
// and velmora_resource_count; a program linked without it has no resources.

}  // namespace platform
