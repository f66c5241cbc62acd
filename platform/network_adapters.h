// The network adapters as the IP helper library lists them (GetAdaptersInfo), with the
// connection values Windows keeps for each under the network class key of the registry, and the
// NetBIOS adapter status. They come from /sys/class/net, or from machine.json's
// "network_adapters" and "netbios_adapters" (docs/machine-profile.md).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// HKEY_LOCAL_MACHINE\<this>\<adapter name>\Connection holds "MediaSubType" (REG_DWORD) and
// "PnpInstanceID" (REG_SZ) for the adapters GetAdaptersInfo lists.
inline constexpr char16_t kNetworkClassKey[] =
    u"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// The list's record size in Windows' 64-bit layout (IP_ADAPTER_INFO): the buffer a caller
// hands over holds this many bytes per adapter.
inline constexpr size_t kAdapterInfoRecordSize = 704;

inline constexpr uint32_t kErrorBufferOverflow = 111;
inline constexpr uint32_t kErrorNoData = 232;

// IF_TYPE_* values of the adapter type.
inline constexpr uint32_t kIfTypeOther = 1;
inline constexpr uint32_t kIfTypeEthernet = 6;
inline constexpr uint32_t kIfTypePpp = 23;
inline constexpr uint32_t kIfTypeTunnel = 131;
inline constexpr uint32_t kIfTypeIeee80211 = 71;

struct AdapterInfo {
  std::string name;  // AdapterName
  std::string description;
  uint32_t address_length = 0;
  std::array<uint8_t, 8> address{};
  uint32_t index = 0;
  uint32_t type = kIfTypeOther;
};

// GetAdaptersInfo with a buffer of `buffer_bytes`: 0 and the adapters (loopback excluded) in
// interface order; kErrorBufferOverflow when they need more room (nothing listed);
// kErrorNoData when there is no adapter, or the profile says the call fails
// ("network_adapters": null). Keeps each listed adapter's connection values in the registry:
// "MediaSubType" 1 for a wired and 2 for a wireless adapter on a bus, and "PnpInstanceID" naming
// its bus device ("PCI\VEN_...", "USB\VID_..."); a value the adapter has none of is removed.
uint32_t GetAdaptersInfo(size_t buffer_bytes, std::vector<AdapterInfo>* adapters);

// NCBENUM: the LAN adapter numbers; NCBRESET and NCBASTAT with the name "*" on one of them: its
// adapter address. Linux has no NetBIOS: only the profile's "netbios_adapters" answer.
std::vector<uint8_t> NetbiosLanaNumbers();
std::optional<std::array<uint8_t, 6>> NetbiosAdapterAddress(uint8_t lana);

}  // namespace platform
