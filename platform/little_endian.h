// Little-endian 32-bit fields of the records Windows' device requests and answers lay out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline void StoreLe32(std::span<uint8_t> out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t LoadLe32(std::span<const uint8_t> in, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return value;
}

}  // namespace platform
