// Choosing the adapter whose address identifies the machine.
#include "src/report/machine_id/mac_address.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/text_convert.h"
#include "platform/network_adapters.h"
#include "platform/registry.h"

namespace ZKMacID {
namespace {

// Chooses one network adapter and hands out its six-byte address. GetMacAddress tries the IP
// helper's adapter list, then NetBIOS, then a constant, so it succeeds in every case. Within the
// list, RankOf turns an adapter's registry values into a rank where lower is better, and an
// all-zero address stands for "nothing chosen yet".
constexpr size_t kAdapterListBytes = 11264;
constexpr int kUnknownRank = 3;

bool IsZero(const MacAddress& mac) {
  return std::all_of(mac.begin(), mac.end(), [](uint8_t b) { return b == 0; });
}

// The rank the adapter's connection values give it.
int RankOf(const platform::RegistryKey& network_class, const std::string& adapter_name) {
  platform::RegistryKey connection;
  if (network_class.OpenSubKey(Utf8ToWide(adapter_name + "\\Connection"), platform::kKeyRead, &connection) != 0)
    return kUnknownRank;
  uint32_t media_sub_type = 0;
  // Goes in as the capacity and comes back as the stored size, so a value that is not four bytes
  // long is not taken for a media type.
  uint32_t size = sizeof media_sub_type;
  if (connection.QueryValue(u"MediaSubType", nullptr, reinterpret_cast<uint8_t*>(&media_sub_type), &size) != 0 ||
      size != sizeof media_sub_type)
    return kUnknownRank;
  std::vector<uint8_t> pnp;
  uint32_t type = 0;
  if (connection.QueryValue(u"PnpInstanceID", &type, &pnp) != 0) return kUnknownRank;
  std::u16string pnp_id = platform::RegSzUnits(pnp);
  pnp_id = pnp_id.substr(0, pnp_id.find(u'\0'));
  if (pnp_id.size() > 258) return kUnknownRank;  // longer than the 259-byte buffer it is read into
  // rfind with position 0 tests for a prefix. This case has to come before the plain test for 1
  // below, which would otherwise give PCI adapters rank 2.
  if (media_sub_type == 1 && pnp_id.rfind(u"PCI", 0) == 0) return 0;
  if (media_sub_type == 2) return 1;
  if (media_sub_type == 1) return 2;
  return kUnknownRank;
}

}  // namespace

std::string MacToHex(const MacAddress& mac) {
  char text[13];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

bool GetAdapterMac(MacAddress* mac) {
  std::vector<platform::AdapterInfo> adapters;
  MacAddress chosen{};
  if (platform::GetAdaptersInfo(kAdapterListBytes, &adapters) == 0) {
    platform::RegistryKey network_class;
    platform::RegistryKey::Hive(platform::RegHive::kLocalMachine)
        .OpenSubKey(platform::kNetworkClassKey, platform::kKeyRead, &network_class);
    int chosen_rank = kUnknownRank;
    for (const platform::AdapterInfo& adapter : adapters) {
      // If the class key could not be opened, every adapter ranks 3, none is better than another,
      // and the first with a non-zero address stays chosen.
      const int rank = network_class.IsOpen() ? RankOf(network_class, adapter.name) : kUnknownRank;
      const bool better =
          (adapter.type == platform::kIfTypeEthernet || adapter.type == platform::kIfTypePpp) && rank < chosen_rank;
      // While the choice is all zero, an adapter of any type or rank replaces it. After that only
      // a strictly lower rank does: with ranks 2, 0, 0 on Ethernet adapters the second wins and
      // the third changes nothing.
      if (IsZero(chosen) || better) {
        std::copy_n(adapter.address.begin(), chosen.size(), chosen.begin());
        chosen_rank = rank;
      }
    }
  }
  *mac = chosen;
  return !IsZero(chosen);
}

bool GetNetbiosMac(MacAddress* mac) {
  const std::vector<uint8_t> lanas = platform::NetbiosLanaNumbers();
  for (auto it = lanas.rbegin(); it != lanas.rend(); ++it) {
    const auto address = platform::NetbiosAdapterAddress(*it);
    if (address && !IsZero(*address)) {
      *mac = *address;
      return true;
    }
  }
  return false;
}

bool GetMacAddress(MacAddress* mac) {
  // GetAdapterMac stores zeros when it fails; one of the later steps then overwrites them.
  if (GetAdapterMac(mac) || GetNetbiosMac(mac)) return true;
  *mac = kFallbackMac;
  return true;
}

}  // namespace ZKMacID
