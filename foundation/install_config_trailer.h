// The 40-byte trailer that guards the install JSON stamped into a program's tail: its layout is
// shared by the stamp's reader and the signature check, which must find where the stamp begins.
#pragma once

#include <cstddef>
#include <cstdint>

// Trailer at the very end of a stamped file (packed, little-endian):
//   offset 0  u16 magic 0x0EF4 | 2 u32 N, the block length (0 invalid) |
//   6 char[33] MD5 of the N block bytes in hex (either case) + NUL | 39 u8 spare.
// The N-byte block (UTF-8 JSON, NUL-padded) ends where the trailer begins.
inline constexpr uint16_t kInstallConfigMagic = 0x0EF4;
inline constexpr size_t kInstallConfigTrailerSize = 40;
inline constexpr size_t kInstallConfigMd5Offset = 6;
inline constexpr size_t kInstallConfigMd5Size = 33;
