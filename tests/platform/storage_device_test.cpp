// Disk device files: which exist, who may open them, the answers in Windows' records, and the
// disk identities from the profile or from a fixture sysfs tree with udev records.
#include "platform/storage_device.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32_error.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Checks the disk device files against a machine root that is fresh for each test. A test writes
// its profile, and a fake sysfs tree where it needs one, before it opens a device or asks for
// identities, because the answers come from those files. The control tests pass raw request
// buffers and decode the answers with Text() and U32() at the byte offsets of Windows' records.
class StorageDevices : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the whole profile is on disk
  // before the next call reads it.
  void Profile(const nlohmann::json& profile) const { std::ofstream(root_.path() / "machine.json") << profile.dump(); }
  void File(const fs::path& relative, const std::string& bytes) const {
    // An output stream does not make folders; without this the write would fail silently and the
    // fixture file would be missing.
    fs::create_directories((root_.path() / relative).parent_path());
    std::ofstream(root_.path() / relative, std::ios::binary) << bytes;
  }
  // There is no range check: at + n must not pass the end of the buffer.
  static std::string Text(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
    return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
  }
  // Reads four bytes, lowest first: 00 02 00 00 gives 512. The top byte is widened to unsigned
  // before its shift, since a value from 0x80 would not fit a signed int.
  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
  testing_support::ScopedMachineRoot root_;
};

TEST_F(StorageDevices, AnAtaDiskAnswersEveryRequestAnNvmeDiskOnlyTheQuery) {
  Profile({{"elevated", true},
           {"drives",
            {{{"letter", "C"},
              {"disk", 0},
              {"disk_identity", {{"serial", "SW 12345"}, {"model", "Disk A"}, {"revision", "FW1"}}}},
             {{"letter", "D"}, {"disk", 1}, {"bus", "nvme"}, {"disk_identity", {{"serial", "NV9"}, {"model", "Fast"}}}},
             {{"letter", "E"}, {"disk", 2}, {"disk_identity", nullptr}}}}});
  const uint32_t rw = platform::kGenericRead | platform::kGenericWrite;
  uint32_t error = 0;
  const auto c = platform::StorageDevice::Open(u"\\\\.\\PhysicalDrive0", rw, &error);
  ASSERT_TRUE(c.has_value());
  // The profile numbers its disks 0 to 2, so 3 is missing even for an elevated process.
  EXPECT_FALSE(platform::StorageDevice::Open(u"\\\\.\\PhysicalDrive3", rw, &error).has_value());
  EXPECT_EQ(error, platform::kErrorFileNotFound);

  uint32_t returned = 0;
  std::vector<uint8_t> version(24);
  ASSERT_TRUE(c->IoControl(platform::kSmartGetVersion, {}, version, &returned, &error));
  EXPECT_EQ(version[3], 0x01);  // one ATA device
  std::vector<uint8_t> in(32, 0), out(528, 0);
  // The ATA registers start at byte 4 of the request, and the command is the seventh of them,
  // hence byte 10.
  in[10] = platform::kAtaIdentifyDevice;
  ASSERT_TRUE(c->IoControl(platform::kSmartRcvDriveData, in, out, &returned, &error));
  // The answer is a 16-byte header, led by the data size, and then 512 bytes of identify data: 528
  // in all.
  EXPECT_EQ(U32(out, 0), 512u);
  // ATA strings: two characters a word, the first in the high byte, padded with blanks.
  EXPECT_EQ(Text(out, 16 + 20, 8), "WS1 3254");
  // The revision "FW1" is padded to "FW1 " and then swapped in pairs, which gives "WF 1".
  EXPECT_EQ(Text(out, 16 + 46, 4), "WF 1");
  in[10] = 0xA1;  // the ATAPI identify: this is no ATAPI device
  EXPECT_FALSE(c->IoControl(platform::kSmartRcvDriveData, in, out, &returned, &error));

  // A query of zeros asks for the standard device descriptor. Its fields at 12, 16, 20 and 24 are
  // offsets of the vendor, model, revision and serial texts within the same buffer, where 0 means
  // that there is no such text; the bus type is at 28.
  std::vector<uint8_t> query(12, 0), descriptor(2048, 0);
  ASSERT_TRUE(c->IoControl(platform::kIoctlStorageQueryProperty, query, descriptor, &returned, &error));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&descriptor[U32(descriptor, 24)])), "SW 12345");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&descriptor[U32(descriptor, 16)])), "Disk A");
  EXPECT_EQ(U32(descriptor, 12), 0u);   // no vendor text
  EXPECT_EQ(U32(descriptor, 28), 11u);  // SATA

  // The device name is matched without regard to case.
  const auto d = platform::StorageDevice::Open(u"\\\\.\\physicaldrive1", rw, &error);
  ASSERT_TRUE(d.has_value());
  EXPECT_FALSE(d->IoControl(platform::kSmartGetVersion, {}, version, &returned, &error));
  ASSERT_TRUE(d->IoControl(platform::kIoctlStorageQueryProperty, query, descriptor, &returned, &error));
  EXPECT_EQ(U32(descriptor, 20), 0u);   // no revision
  EXPECT_EQ(U32(descriptor, 28), 17u);  // NVMe

  // One SCSI port per ATA disk (C: and E:), drive 0 of C:'s answering.
  const auto port = platform::StorageDevice::Open(u"\\\\.\\Scsi0:", rw, &error);
  ASSERT_TRUE(port.has_value());
  EXPECT_FALSE(platform::StorageDevice::Open(u"\\\\.\\Scsi2:", rw, &error).has_value());
  // The request is a 28-byte miniport header followed by the same 32-byte ATA request as above, so
  // 60 bytes.
  std::vector<uint8_t> srb(60, 0), answer(557, 0);
  srb[0] = 28;
  std::copy_n("SCSIDISK", 8, srb.begin() + 4);
  // The control code 0x001B0501 is stored lowest byte first; byte 19 stays 0.
  srb[16] = 0x01, srb[17] = 0x05, srb[18] = 0x1B;
  srb[28 + 10] = platform::kAtaIdentifyDevice;
  ASSERT_TRUE(port->IoControl(platform::kIoctlScsiMiniport, srb, answer, &returned, &error));
  // The identify data follows both headers, at 28 + 16 = 44, and the model starts at its byte 54.
  // "Disk A" swapped in pairs begins with "iD".
  EXPECT_EQ(Text(answer, 44 + 54, 2), "iD");
  const auto silent_port = platform::StorageDevice::Open(u"\\\\.\\Scsi1:", rw, &error);
  ASSERT_TRUE(silent_port.has_value());
  // The port of E: exists and opens, but its disk has no identity to give.
  EXPECT_FALSE(silent_port->IoControl(platform::kIoctlScsiMiniport, srb, answer, &returned, &error));
  // Byte 12 of the ATA request is the drive number; only drive 0 answers on this port.
  srb[28 + 12] = 1;
  EXPECT_FALSE(port->IoControl(platform::kIoctlScsiMiniport, srb, answer, &returned, &error));

  // A disk that tells no identity has no texts in its descriptor and no SMART answer.
  const auto e = platform::StorageDevice::Open(u"\\\\.\\PhysicalDrive2", rw, &error);
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->IoControl(platform::kSmartGetVersion, {}, version, &returned, &error));
  ASSERT_TRUE(e->IoControl(platform::kIoctlStorageQueryProperty, query, descriptor, &returned, &error));
  EXPECT_EQ(U32(descriptor, 24), 0u);
}

TEST_F(StorageDevices, ReadAndWriteAccessNeedsElevationTheQueryDoesNot) {
  Profile({{"elevated", false}, {"drives", {{{"letter", "C"}, {"disk", 0}, {"disk_identity", {{"serial", "S1"}}}}}}});
  uint32_t error = 0;
  EXPECT_FALSE(
      platform::StorageDevice::Open(u"\\\\.\\PhysicalDrive0", platform::kGenericRead | platform::kGenericWrite, &error)
          .has_value());
  EXPECT_EQ(error, platform::kErrorAccessDenied);
  // Asking for no access rights opens the disk without elevation, but the SMART request on that
  // handle is still denied.
  const auto query_only = platform::StorageDevice::Open(u"\\\\.\\PhysicalDrive0", 0, &error);
  ASSERT_TRUE(query_only.has_value());
  std::vector<uint8_t> version(24);
  uint32_t returned = 0;
  EXPECT_FALSE(query_only->IoControl(platform::kSmartGetVersion, {}, version, &returned, &error));
  EXPECT_EQ(error, platform::kErrorAccessDenied);
}

TEST_F(StorageDevices, HostDisksFromSysfsUdevAndTheSerialPage) {
  File("sys/block/loop0/device/model", "not a disk");
  File("sys/block/nvme0n1/device/serial", "  S4EWNX0N123456  \n");
  File("sys/block/nvme0n1/device/model", "Samsung SSD 970 EVO Plus 1TB            \n");
  File("sys/block/nvme0n1/device/firmware_rev", "2B2QEXM7\n");
  // The device number 8:0 names the udev record b8:0, the only place where this disk's serial is
  // found.
  File("sys/block/sda/dev", "8:0\n");
  File("sys/block/sda/device/model", "ST1000DM010-2EP1\n");
  File("sys/block/sda/device/rev", "CC43\n");
  File("udev/b8:0", "S:disk/by-id/ata-x\nE:ID_SERIAL_SHORT=Z9A1B2C3\nE:ID_MODEL=ST1000DM010\n");
  // The page has a 4-byte header whose last byte gives the length, 6, and then the blank-padded
  // serial. The explicit size of 10 is needed because the text contains zero bytes, which would
  // end a C string.
  File("sys/block/sdb/device/vpd_pg80", std::string("\x00\x80\x00\x06  XY12", 10));
  File("sys/block/vda/device/vendor", "0x1af4\n");  // a disk that tells nothing
  Profile({{"sysfs_root", "sys"}, {"udev_data_root", "udev"}, {"drives", {{{"letter", "C"}, {"disk", 5}}}}});

  const auto disks = platform::HostDiskIdentities();
  // The loop device is left out, while vda keeps its place as an entry without a value, so
  // positions still match the host's disks.
  ASSERT_EQ(disks.size(), 4u);
  ASSERT_TRUE(disks[0] && disks[1] && disks[2]);
  EXPECT_EQ(disks[0]->serial, "S4EWNX0N123456");
  EXPECT_EQ(disks[0]->model, "Samsung SSD 970 EVO Plus 1TB");
  EXPECT_EQ(disks[0]->revision, "2B2QEXM7");
  EXPECT_EQ(disks[1]->serial, "Z9A1B2C3");
  // The model in sysfs wins over the shorter ID_MODEL of the udev record.
  EXPECT_EQ(disks[1]->model, "ST1000DM010-2EP1");
  EXPECT_EQ(disks[1]->revision, "CC43");
  EXPECT_EQ(disks[2]->serial, "XY12");
  EXPECT_FALSE(disks[3].has_value());
  // The machine's first disk tells what the host's first disk does.
  const auto c = platform::PhysicalDiskIdentity(5);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->serial, "S4EWNX0N123456");
  // The profile places its only drive on disk 5, so the machine has no disk 0.
  EXPECT_FALSE(platform::PhysicalDiskIdentity(0).has_value());
}

}  // namespace
