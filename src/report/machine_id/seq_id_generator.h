// The machine GUID: the MD5 digest of the hardware texts, kept stable in a small profile file
// under the maker's folder of the user's application data, which every program using this
// identifier on the machine shares.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ZKMacID {

using Guid = std::array<uint8_t, 16>;

// The MD5 digest of a text and its 32 lower-case hex digits.
struct Md5Digest {
  Guid bytes{};
  std::string hex;
};
Md5Digest Md5Hex(std::string_view text);

// Result codes of opening the profile store.
inline constexpr uint32_t kProfileCreated = 0;  // not there yet: the generation writes it
inline constexpr uint32_t kProfileExisted = 80;
inline constexpr uint32_t kProfileNoFolder = 3;  // no application-data folder, or its levels cannot be made
inline constexpr uint32_t kProfileNotOpened = 1631;

struct ProfileStore {
  std::u16string path;  // "<roaming application data>\Halvorn\pharil\GlobalMgr.db"
  uint32_t result = kProfileNoFolder;
  bool usable() const { return result == kProfileCreated || result == kProfileExisted; }
};
ProfileStore OpenProfileStore();

// The hashes of the current hardware texts (empty for an input that was not read).
struct InputHashes {
  std::string mac;
  std::string disk;
  std::string cpu;
  bool disk_found = false;
  bool cpu_found = false;
};

// Accepts the stored GUID (decoded into `guid`) when its hashes match the current ones and no
// more inputs are read now than were stored; sets `include_cpu` where an older profile asks for
// the processor brand to be mixed into a new GUID.
bool ReadProfile(const std::u16string& path, const InputHashes& hashes, Guid* guid, bool* include_cpu);
// The six lines of the profile, written to a temporary file and renamed over the old one, so a
// writer that dies on the way leaves the old profile whole.
bool WriteProfile(const std::u16string& path, const Guid& guid, const InputHashes& hashes);

class CSeqIDGenerator {
 public:
  virtual ~CSeqIDGenerator() = default;
  // Puts the machine GUID into bytes 16 to 31 of `area` (the shared area): the stored one when
  // the profile accepts the hardware, else a new one, which the profile then keeps.
  bool Generate(std::span<uint8_t, 32> area);
};

}  // namespace ZKMacID
