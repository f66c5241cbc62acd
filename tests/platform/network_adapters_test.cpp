// The adapter list from a fixture sysfs tree and from the machine profile, the connection values
// kept in the registry, the list's buffer limit and NetBIOS.
#include "platform/network_adapters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/registry.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

class NetworkAdapters : public ::testing::Test {
 protected:
  // Replaces the whole profile, so settings of an earlier call are gone unless they are passed
  // again.
  void Profile(const nlohmann::json& profile) const { std::ofstream(root_.path() / "machine.json") << profile.dump(); }
  // Creates the parent folders and ends the text with a newline, as sysfs does, so the reader has
  // to strip it.
  void File(const fs::path& path, const std::string& text) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
  }
  // One interface of class/net; its bus device (a path below devices/) when it has one.
  void Interface(const std::string& name, int ifindex, int arphrd, const std::string& address,
                 const std::string& device = "") const {
    // The files come first because they create the interface's folder, which the device link
    // needs. Without a device there is no link, as for a purely virtual interface.
    const fs::path sys = root_.path() / "sys";
    const fs::path dir = sys / "class" / "net" / name;
    File(dir / "ifindex", std::to_string(ifindex));
    File(dir / "type", std::to_string(arphrd));
    File(dir / "address", address);
    if (!device.empty()) fs::create_directory_symlink(sys / "devices" / device, dir / "device");
  }
  // Registry text or number of an adapter's connection key; "-" when absent.
  static std::string Connection(const std::string& adapter, const char16_t* value) {
    // Reads back what the adapter list stored in the registry. A missing key and a missing value
    // both give "-", so the tables can expect absence like any other text.
    platform::RegistryKey key;
    const std::u16string path = std::u16string(platform::kNetworkClassKey) + u"\\" +
                                std::u16string(adapter.begin(), adapter.end()) + u"\\Connection";
    if (platform::RegistryKey::Hive(platform::RegHive::kLocalMachine).OpenSubKey(path, platform::kKeyRead, &key) != 0)
      return "-";
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (key.QueryValue(value, &type, &data) != 0) return "-";
    // Joins the two low bytes, which is enough for the small numbers stored here: 02 00 gives "2".
    if (type == platform::kRegDword) return std::to_string(data[0] | (data[1] << 8));
    const std::u16string text = platform::RegSzUnits(data);
    return std::string(text.begin(), text.begin() + static_cast<long>(text.find(u'\0')));
  }

  testing_support::ScopedMachineRoot root_;
};

TEST_F(NetworkAdapters, SysfsInterfacesInIndexOrderWithTheirBusDevices) {
  const fs::path sys = root_.path() / "sys";
  // The ids lie in the PCI device's own folder, and the subsystem link names its bus by the last
  // part of its target.
  const fs::path pci = sys / "devices" / "pci0000:00" / "0000:00:03.0";
  File(pci / "vendor", "0x8086");
  File(pci / "device", "0x15bb");
  File(pci / "subsystem_vendor", "0x1af4");
  File(pci / "subsystem_device", "0x0001");
  File(pci / "revision", "0x03");
  fs::create_directories(sys / "bus" / "pci");
  fs::create_directory_symlink(sys / "bus" / "pci", pci / "subsystem");
  fs::create_directories(pci / "virtio2");  // the interface hangs below a virtio device on the PCI one
  // For USB the ids belong to the device folder 1-2, while wlan0 is attached to the interface
  // folder below it. The search has to climb one level, as it does from virtio2 to the PCI device.
  const fs::path usb = sys / "devices" / "usb1" / "1-2";
  File(usb / "idVendor", "0bda");
  File(usb / "idProduct", "8179");
  fs::create_directories(sys / "bus" / "usb");
  fs::create_directory_symlink(sys / "bus" / "usb", usb / "subsystem");
  fs::create_directories(usb / "1-2:1.0");
  fs::create_directory_symlink(sys / "bus" / "usb", usb / "1-2:1.0" / "subsystem");  // an interface: no ids

  // Created in the index order 1, 5, 2, 3, 4 and expected back as 2, 3, 4, 5, so neither creation
  // order nor names decide.
  Interface("lo", 1, 772, "00:00:00:00:00:00");
  Interface("wlan0", 5, 1, "aa:bb:cc:dd:ee:01", "usb1/1-2/1-2:1.0");
  // The type file says 1, the same as for Ethernet; this folder is what makes wlan0 a wireless
  // adapter.
  fs::create_directories(sys / "class" / "net" / "wlan0" / "wireless");
  Interface("eth0", 2, 1, "02:fc:00:00:00:01", "pci0000:00/0000:00:03.0/virtio2");
  Interface("docker0", 3, 1, "02:42:ac:11:00:02");
  // Hardware type 65534 is reported as a tunnel, and the empty address gives length 0.
  Interface("tun0", 4, 65534, "");
  Profile({{"sysfs_root", "sys"}});

  std::vector<platform::AdapterInfo> adapters;
  ASSERT_EQ(platform::GetAdaptersInfo(11264, &adapters), 0u);
  ASSERT_EQ(adapters.size(), 4u);  // no loopback
  // The PCI text is put together from the files above: ids without 0x and in capitals, SUBSYS as
  // subsystem device 0001 followed by subsystem vendor 1AF4, then the bus address 0000:00:03.0
  // with & for its colons and dot. The USB text ends in the folder name 1-2. Interfaces without a
  // device get neither value.
  const struct {
    std::string name;
    uint32_t type;
    uint32_t length;
    uint8_t first, last;
    std::string media, pnp;
  } want[] = {
      {"eth0", platform::kIfTypeEthernet, 6, 0x02, 0x01, "1",
       "PCI\\VEN_8086&DEV_15BB&SUBSYS_00011AF4&REV_03\\0000&00&03&0"},
      {"docker0", platform::kIfTypeEthernet, 6, 0x02, 0x02, "-", "-"},
      {"tun0", platform::kIfTypeTunnel, 0, 0, 0, "-", "-"},
      {"wlan0", platform::kIfTypeIeee80211, 6, 0xaa, 0x01, "2", "USB\\VID_0BDA&PID_8179\\1-2"},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(adapters[i].name, want[i].name);
    EXPECT_EQ(adapters[i].type, want[i].type);
    EXPECT_EQ(adapters[i].address_length, want[i].length);
    EXPECT_EQ(adapters[i].address[0], want[i].first);
    // An adapter without an address has no last byte to compare.
    if (want[i].length) {
      EXPECT_EQ(adapters[i].address[5], want[i].last);
    }
    // Nothing in the test writes these values: they are there because GetAdaptersInfo stores them
    // while it builds the list.
    EXPECT_EQ(Connection(want[i].name, u"MediaSubType"), want[i].media);
    EXPECT_EQ(Connection(want[i].name, u"PnpInstanceID"), want[i].pnp);
  }
}

TEST_F(NetworkAdapters, ProfileListTheBufferLimitAndNetbios) {
  nlohmann::json list = nlohmann::json::array();
  // These addresses are written with dashes, the sysfs ones with colons; both forms are accepted.
  for (int i = 0; i < 16; ++i) list.push_back({{"name", "a" + std::to_string(i)}, {"address", "00-11-22-33-44-55"}});
  list[0]["media_sub_type"] = 2;
  list[0]["pnp_instance_id"] = "PCI\\VEN_1";
  Profile({{"network_adapters", list}});
  std::vector<platform::AdapterInfo> adapters;
  ASSERT_EQ(platform::GetAdaptersInfo(11264, &adapters), 0u);  // 16 records of 704 bytes fill it
  EXPECT_EQ(adapters.size(), 16u);
  EXPECT_EQ(Connection("a0", u"MediaSubType"), "2");

  list[0].erase("media_sub_type");  // a value the adapter no longer has leaves the registry
  // The 17th adapter needs 17 * 704 = 11968 bytes, more than the 11264 offered. The call then
  // fails as a whole and empties the list instead of returning the 16 that fit.
  list.push_back({{"name", "a16"}});
  Profile({{"network_adapters", list}});
  EXPECT_EQ(platform::GetAdaptersInfo(11264, &adapters), platform::kErrorBufferOverflow);
  EXPECT_TRUE(adapters.empty());
  // Back to 16 adapters, so the call succeeds and brings the registry in line: the erased media
  // type is gone while the instance id, still in the profile, stays.
  list.erase(list.size() - 1);
  Profile({{"network_adapters", list}});
  ASSERT_EQ(platform::GetAdaptersInfo(11264, &adapters), 0u);
  EXPECT_EQ(Connection("a0", u"MediaSubType"), "-");
  EXPECT_EQ(Connection("a0", u"PnpInstanceID"), "PCI\\VEN_1");

  // A null list means no adapters, which is an error code of its own and not an empty success. The
  // NetBIOS adapters are a separate list and still answer.
  Profile({{"network_adapters", nullptr},
           {"netbios_adapters", {{{"lana", 3}, {"address", "0a:0b:0c:0d:0e:0f"}}, {{"lana", 0}}}}});
  EXPECT_EQ(platform::GetAdaptersInfo(11264, &adapters), platform::kErrorNoData);
  // The numbers come in the order of the profile, not sorted.
  EXPECT_EQ(platform::NetbiosLanaNumbers(), (std::vector<uint8_t>{3, 0}));
  const auto address = platform::NetbiosAdapterAddress(3);
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ((*address)[5], 0x0f);
  // Adapter 0 is listed but has no address, so it gives no value rather than six zero bytes.
  EXPECT_FALSE(platform::NetbiosAdapterAddress(0).has_value());
}

}  // namespace
