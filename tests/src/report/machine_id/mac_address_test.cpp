// The MAC input: which adapter wins by type and rank, and NetBIOS and the fixed value behind it.
#include "src/report/machine_id/mac_address.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/test_root.h"

namespace {

// Checks which address is chosen when a machine has several adapters, and what is used when none
// has a usable one. Each case writes a machine profile as JSON, then asks for the address and
// compares its hex text. The profile has to be written before the address is asked for.
class MacAddress : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call reads it.
  void Profile(const nlohmann::json& profile) const { std::ofstream(root_.path() / "machine.json") << profile.dump(); }
  // Success is expected even when only the fixed value is left, so a true result does not prove
  // that an adapter was found.
  static std::string Mac() {
    ZKMacID::MacAddress mac{};
    EXPECT_TRUE(ZKMacID::GetMacAddress(&mac));
    return ZKMacID::MacToHex(mac);
  }
  testing_support::ScopedMachineRoot root_;
};

// A null media or pnp value leaves its key out of the profile altogether.
nlohmann::json Adapter(const std::string& address, int type, nlohmann::json media, nlohmann::json pnp) {
  nlohmann::json a = {{"address", address}, {"type", type}};
  if (!media.is_null()) a["media_sub_type"] = media;
  if (!pnp.is_null()) a["pnp_instance_id"] = pnp;
  return a;
}

TEST_F(MacAddress, ALaterEthernetOrPppAdapterWinsOnlyWithABetterRank) {
  const std::string first = "02:00:00:00:00:01", second = "02:00:00:00:00:02";
  const nlohmann::json wifi = nullptr;
  // The rows imply this order of ranks: media 1 with a "PCI" id, then media 2 without one, then
  // media 1 without one. A better rank alone is not enough: in the second row the PCI adapter
  // loses because its type is 71.
  const struct {
    const char* name;
    nlohmann::json adapters;
    std::string want;
  } cases[] = {
      {"wired PCI beats wireless",
       {Adapter(first, 71, 2, "USB\\VID_1"), Adapter(second, 6, 1, "PCI\\VEN_8086")},
       "020000000002"},
      {"types reversed: a wireless adapter may not replace",
       {Adapter(first, 6, 2, "USB\\VID_1"), Adapter(second, 71, 1, "PCI\\VEN_8086")},
       "020000000001"},
      {"PPP may replace", {Adapter(first, 6, 1, "USB\\VID_1"), Adapter(second, 23, 2, "x")}, "020000000002"},
      {"equal rank keeps the first", {Adapter(first, 6, 1, "PCI\\A"), Adapter(second, 6, 1, "PCI\\B")}, "020000000001"},
      {"the PCI test is case-sensitive",
       {Adapter(first, 6, 2, "x"), Adapter(second, 6, 1, "pci\\ven")},
       "020000000001"},
      {"no connection values rank last",
       {Adapter(first, 6, nullptr, nullptr), Adapter(second, 6, 1, nullptr)},
       "020000000001"},
      {"an all-zero first is replaced by anything",
       {Adapter("00:00:00:00:00:00", 6, 1, "PCI\\A"), Adapter(second, 71, nullptr, nullptr)},
       "020000000002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json adapters = c.adapters;
    for (size_t i = 0; i < adapters.size(); ++i) adapters[i]["name"] = "{adapter-" + std::to_string(i) + "}";
    Profile({{"network_adapters", adapters}});
    EXPECT_EQ(Mac(), c.want);
  }
}

TEST_F(MacAddress, NetbiosFromTheLastAdapterThenTheFixedValue) {
  // The last NetBIOS address is all zeros and is passed over, so lana 1 gives the result.
  Profile({{"network_adapters", nullptr},
           {"netbios_adapters",
            {{{"lana", 0}, {"address", "0a:00:00:00:00:01"}},
             {{"lana", 1}, {"address", "0a:00:00:00:00:02"}},
             {{"lana", 2}, {"address", "00:00:00:00:00:00"}}}}});
  EXPECT_EQ(Mac(), "0a0000000002");
  Profile({{"network_adapters", nlohmann::json::array({Adapter("00:00:00:00:00:00", 6, 1, "PCI\\A")})}});
  EXPECT_EQ(Mac(), "1a2b3c4d5e6f");
}

}  // namespace
