// Display adapters from the device class and their driver keys, and the block's text of them.
#include "report_events/display_adapters.h"

#include <gtest/gtest.h>

#include "tests/report_events/facts_fixture.h"

namespace {

// Covers the adapter list from the parsing of one hardware id up to the text made of all adapters.
// Adapters come from the profile's list when it has one, and otherwise from the PCI devices of a
// sysfs tree, with names looked up in a pci.ids file. Either way the vendor code is one of a few
// small numbers, 0 for an unknown vendor.
TEST(DisplayAdapters, HardwareIdGivesVendorAndDevice) {
  const struct {
    std::u16string id;
    int32_t vendor;
    std::u16string device;
  } cases[] = {
      {u"PCI\\VEN_10DE&DEV_2504&SUBSYS_88151043&REV_A1", 3, u"2504"},
      {u"PCI\\VEN_1002&DEV_73bf", 2, u"73bf"},
      {u"PCI\\VEN_8086&DEV_4680", 1, u"4680"},
      {u"PCI\\VEN_5143&DEV_0001", 4, u"0001"},
      {u"pci\\ven_10de&dev_2504", 0, u""},  // exact case only
      {u"VEN_10D", 0, u""},                 // shorter than 8
      {u"PCI\\VEN_1AF4&DEV_10G5", 0, u""},
  };
  for (const auto& c : cases) {
    // The two parsers run apart on the same id. "PCI\VEN_1002&DEV_73bf" gives vendor code 2 and
    // the device "73bf", with its letter case kept.
    EXPECT_EQ(GetGpuVendorCode(c.id), c.vendor);
    EXPECT_EQ(GetPciDeviceId(c.id), c.device);
  }
}

using DisplayAdapterList = testing_support::FactsTest;

TEST_F(DisplayAdapterList, ListsEveryAdapterWithItsDriverKey) {
  WriteProfile({{"display_adapters",
                 {{{"description", "NVIDIA GeForce RTX 3060"}, {"hardware_id", "PCI\\VEN_10DE&DEV_2504&SUBSYS_1"},
                   {"driver_version", "31.0.15.3179"}, {"driver_date", "5-11-2023"}},
                  {{"description", "Microsoft Basic Display Adapter"}}}}});
  const auto adapters = EnumDisplayAdapters();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].vendor_code, 3);
  EXPECT_EQ(adapters[0].device_id, u"2504");
  EXPECT_EQ(adapters[0].driver_version, u"31.0.15.3179");
  // An adapter without a driver date still gets its parentheses, and the line break stands only
  // between adapters.
  EXPECT_EQ(GetDisplayAdaptersText(), u"NVIDIA GeForce RTX 3060(5-11-2023)\nMicrosoft Basic Display Adapter()");
}

TEST_F(DisplayAdapterList, PciDisplayControllersOfSysfsWithPciIdsNames) {
  // In pci.ids a vendor starts its line and its devices follow, each indented by a tab.
  WriteFile("ids/pci.ids", "10de  NVIDIA Corporation\n\t2504  GA106 [GeForce RTX 3060 Lite Hash Rate]\n");
  const auto device = [&](const std::string& address, const std::string& klass, const std::string& vendor,
                          const std::string& id) {
    const std::string at = "sys/bus/pci/devices/" + address + "/";
    WriteFile(at + "class", klass + "\n");
    WriteFile(at + "vendor", vendor + "\n");
    WriteFile(at + "device", id + "\n");
    WriteFile(at + "revision", "0xa1\n");
  };
  // The leading 03 of the class marks a display controller, so 0x030000 and 0x038000 are listed
  // and 0x020000 is not.
  device("0000:01:00.0", "0x030000", "0x10de", "0x2504");
  device("0000:00:02.0", "0x020000", "0x8086", "0x1234");  // a network controller
  device("0000:02:00.0", "0x038000", "0x1234", "0x1111");  // unknown to pci.ids
  std::filesystem::create_directories(root() / "sys/bus/pci/drivers/nvidia");
  // The name of the link's target, nvidia, leads to the version file of the module below. The
  // device's folder must already exist, so this comes after device().
  std::filesystem::create_directory_symlink(root() / "sys/bus/pci/drivers/nvidia",
                                            root() / "sys/bus/pci/devices/0000:01:00.0/driver");
  WriteFile("sys/module/nvidia/version", "535.54.03\n");
  // The profile has no display_adapters key, which is what sends the lookup to sysfs.
  WriteProfile({{"sysfs_root", "sys"}, {"pci_ids", "ids/pci.ids"}});

  const auto adapters = EnumDisplayAdapters();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].description, u"GA106 [GeForce RTX 3060 Lite Hash Rate]");
  EXPECT_EQ(adapters[0].vendor_code, 3);
  EXPECT_EQ(adapters[0].driver_version, u"535.54.03");
  // Without a pci.ids entry the adapter gets this general name instead of an empty one.
  EXPECT_EQ(adapters[1].description, u"Video Controller (VGA Compatible)");
  EXPECT_EQ(adapters[1].driver_version, u"");  // no driver bound
}

TEST_F(DisplayAdapterList, AClassThatCannotBeEnumeratedGivesNothing) {
  // A null list stands for a failed enumeration; leaving the key out would turn to sysfs instead.
  WriteProfile({{"display_adapters", nullptr}});
  EXPECT_TRUE(EnumDisplayAdapters().empty());
  EXPECT_EQ(GetDisplayAdaptersText(), u"");
}

}  // namespace
