// Questions about one drive letter (bus, file system, writability) and the choice of the fixed
// drive with the most free space; the default install and data folders rest on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct DriveSpace {
  uint64_t free_bytes = 0;  // available to the caller
  char16_t letter = u'C';
};

// The drive's storage bus is USB.
bool IsUsbDrive(char16_t letter);

// Creates, writes and deletes "velmora_temp.txt" in the drive's root.
bool TestDriveWritable(char16_t letter);

// The volume's file-system name ("NTFS", "FAT32", ...), nothing when it cannot be read.
std::optional<std::u16string> GetVolumeFileSystem(char16_t letter);

// An upper-case letter whose volume is NTFS or ReFS (any case).
bool IsNtfsOrRefs(char16_t letter);

// Among C: to Z:, the fixed, NTFS/ReFS, non-USB, writable drive with the most free bytes (a tie
// goes to the later letter); 0 bytes on C: when none qualifies.
DriveSpace FindLargestFixedDrive();
