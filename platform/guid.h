// New GUIDs, as the system's GUID generator makes them (random, version 4).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

// Empty when the system has no randomness to give.
std::optional<Guid> CreateGuid();

}  // namespace platform
