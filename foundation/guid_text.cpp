// New GUIDs as text.
#include "foundation/guid_text.h"

#include <fmt/format.h>

#include "platform/guid.h"

// Creates a GUID and prints its three integer fields, then its eight bytes in order; a failed
// creation prints a value-initialized Guid in the same shape.
std::string NewGuidText() {
  const platform::Guid g = platform::CreateGuid().value_or(platform::Guid{});
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", g.data1, g.data2,
                     g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                     g.data4[7]);
}
