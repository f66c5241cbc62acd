// GUIDs from the kernel's random source.
#include "platform/guid.h"

#include <errno.h>
#include <sys/random.h>

#include <cstring>

namespace platform {

// Fills 16 bytes from getrandom, copies them into the Guid fields in host byte order, then
// overwrites the version and variant bits.
std::optional<Guid> CreateGuid() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // May return fewer bytes than asked, or be interrupted, hence the loop.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  Guid guid;
  std::memcpy(&guid.data1, bytes, 4);
  std::memcpy(&guid.data2, bytes + 4, 2);
  std::memcpy(&guid.data3, bytes + 6, 2);
  std::memcpy(guid.data4, bytes + 8, 8);
  // For example, 0xABCD becomes 0x4BCD.
  guid.data3 = static_cast<uint16_t>((guid.data3 & 0x0FFF) | 0x4000);  // version 4
  // For example, 0xFF becomes 0xBF.
  guid.data4[0] = static_cast<uint8_t>((guid.data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

}  // namespace platform
