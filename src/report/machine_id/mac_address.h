// The first input of the machine identifier: the MAC address of the preferred network adapter,
// from the IP helper's adapter list, else NetBIOS, else a fixed value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ZKMacID {

using MacAddress = std::array<uint8_t, 6>;

// The fixed value when no adapter gives an address: 1a2b3c4d5e6f.
inline constexpr MacAddress kFallbackMac = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F};

// 12 lower-case hex digits, no separators.
std::string MacToHex(const MacAddress& mac);

// Through the adapter list: the first adapter, replaced by a later Ethernet or PPP adapter of a
// strictly better rank (0 wired on PCI, 1 wireless, 2 other wired, 3 unknown, from the adapter's
// connection values in the registry). False when the chosen address is all zero.
bool GetAdapterMac(MacAddress* mac);
// Through NetBIOS: the adapter status of each LAN adapter, the last one enumerated first.
bool GetNetbiosMac(MacAddress* mac);
// The adapter list, then NetBIOS, then kFallbackMac: always an address.
bool GetMacAddress(MacAddress* mac);

}  // namespace ZKMacID
