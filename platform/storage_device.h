// The physical disks' device files as CreateFileW and the identity requests of DeviceIoControl
// meet them: "\\.\PhysicalDriveN" for each disk of the machine's drives (drives.h) and
// "\\.\ScsiN:" for the N-th ATA or SATA disk, answering the SMART version and identify requests,
// the SCSI miniport identify and the storage device descriptor query, in Windows' record layouts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace platform {

inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;

inline constexpr uint32_t kSmartGetVersion = 0x74080;
inline constexpr uint32_t kSmartRcvDriveData = 0x7C088;
inline constexpr uint32_t kIoctlScsiMiniport = 0x4D008;
inline constexpr uint32_t kIoctlScsiMiniportIdentify = 0x1B0501;
inline constexpr uint32_t kIoctlStorageQueryProperty = 0x2D1400;
inline constexpr uint8_t kAtaIdentifyDevice = 0xEC;

// The identity a disk tells: the profile's, else that of the host's disk of the same rank (the
// machine's disks and the host's, each in order; the host's from /sys/block, udev's records and
// the SCSI serial page). Nothing for a disk that tells none or does not exist.
std::optional<DiskIdentity> PhysicalDiskIdentity(uint32_t disk_number);

// The host's disks in /sys/block name order, without loop, RAM, zram, device-mapper, md, nbd,
// optical and floppy devices; nothing for a disk that tells no serial, model or revision.
std::vector<std::optional<DiskIdentity>> HostDiskIdentities();

class StorageDevice {
 public:
  // CreateFileW(name, access, shared, OPEN_EXISTING): ERROR_FILE_NOT_FOUND (2) for a device the
  // machine does not have, ERROR_ACCESS_DENIED (5) for read or write access without elevation.
  static std::optional<StorageDevice> Open(std::u16string_view name, uint32_t access, uint32_t* error);

  // DeviceIoControl: false with ERROR_INVALID_FUNCTION (1) for a request the device does not
  // answer, ERROR_ACCESS_DENIED for one its access rights do not cover, and
  // ERROR_INSUFFICIENT_BUFFER (122) for records shorter than the request's.
  bool IoControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output, uint32_t* returned,
                 uint32_t* error) const;

 private:
  enum class Kind { kPhysicalDrive, kScsiPort };
  StorageDevice(Kind kind, uint32_t disk_number, uint32_t access)
      : kind_(kind), disk_number_(disk_number), access_(access) {}
  Kind kind_;
  uint32_t disk_number_;
  uint32_t access_;
};

}  // namespace platform
