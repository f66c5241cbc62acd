// The drives of the sandbox machine and the storage facts Windows would report for them.
// Types, buses, file systems and disk properties come from machine.json; free space from the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// GetDriveType's answers.
enum class DriveType : uint32_t {
  kUnknown = 0,
  kNoRootDir = 1,
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCdrom = 5,
};

// STORAGE_BUS_TYPE values of the storage device descriptor.
enum class BusType : uint32_t {
  kUnknown = 0,
  kAtapi = 2,
  kAta = 3,
  kUsb = 7,
  kSata = 11,
  kNvme = 17,
};

// What the three solid-state queries on a physical disk answer; an empty field is a query that
// fails (NVMe disks, for one, refuse the ATA pass-through).
struct DiskQueries {
  std::optional<bool> trim_enabled;         // StorageDeviceTrimProperty
  std::optional<bool> incurs_seek_penalty;  // StorageDeviceSeekPenaltyProperty
  std::optional<uint16_t> rotation_rate;    // word 217 of ATA IDENTIFY DEVICE
};

// What a disk tells of itself (ATA IDENTIFY, the storage device descriptor).
struct DiskIdentity {
  std::string serial;
  std::string model;
  std::string revision;  // the firmware revision
};

struct DriveFacts {
  char16_t letter = u'C';
  DriveType type = DriveType::kFixed;
  BusType bus = BusType::kSata;
  std::u16string file_system = u"NTFS";  // empty: the volume information cannot be read
  bool read_only = false;                // the root carries FILE_ATTRIBUTE_READONLY
  bool volume_access = true;             // "\\.\X:" opens for reading and writing
  uint32_t disk_number = 0;              // IOCTL_STORAGE_GET_DEVICE_NUMBER's DeviceNumber
  DiskQueries disk;
  // The profile's "disk_identity" (null: the disk tells none); without it the host's disk of the
  // same rank tells its own (storage_device.h).
  bool identity_from_profile = false;
  std::optional<DiskIdentity> identity;
  std::optional<uint64_t> free_bytes;   // from the profile; else the host folder's statvfs
  std::optional<uint64_t> total_bytes;
};

// Every drive of the machine in letter order. C: is always there (a fixed NTFS drive on a
// solid-state SATA disk unless the profile says otherwise); Z:, the host's "/", is a network
// drive unless the profile describes it. Each drive's folder below the root is created.
std::vector<DriveFacts> Drives();

// One drive, or nothing when the machine has no such letter (either case of letter).
std::optional<DriveFacts> FindDrive(char16_t letter);

// GetLogicalDrives: bit 0 for A: up to bit 25 for Z:.
uint32_t LogicalDriveMask();

// Free bytes available to the caller on the drive (profile, else statvfs of its folder).
std::optional<uint64_t> FreeBytesAvailable(char16_t letter);

// The queries of a physical disk, answered by the first drive on it; nothing for a disk number
// that no drive uses (the disk does not open).
std::optional<DiskQueries> QueryPhysicalDisk(uint32_t disk_number);

}  // namespace platform
