// The second input of the machine identifier: serial number, model and firmware revision of the
// first physical disk that answers one of four device requests, tried in a fixed order.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ZKMacID {

struct DiskTexts {
  std::string serial;
  std::string model;
  std::string revision;
  // Serial, model and revision joined with nothing between them.
  std::string Joined() const { return serial + model + revision; }
};

// Words [first_word, last_word] of 512-byte IDENTIFY data, each word's second byte and then its
// first, up to the first NUL, without trailing blanks.
std::string CopyIdentifyText(std::span<const uint8_t> identify, int first_word, int last_word);
// The text at `offset` of a storage device descriptor: decoded when it is the hex text of
// printable bytes, else taken while printable (empty unless that run reaches its NUL); with
// `swap_pairs` each pair of characters exchanged (an odd last one is dropped); white space
// trimmed at both ends. Empty for an offset of 0 or less.
std::string CopyDescriptorText(std::span<const uint8_t> descriptor, int32_t offset, bool swap_pairs);

// SMART identify on "\\.\PhysicalDriveN", N = 0 to 15.
bool GetPhysicalDriveSerial(DiskTexts* texts);
// The SCSI miniport identify on "\\.\ScsiN:", drives 0 and 1 of each controller N = 0 to 15.
bool GetScsiDriveSerial(DiskTexts* texts);
// The storage device descriptor of "\\.\PhysicalDriveN", opened without access rights.
bool GetPhysicalDriveSerialByQuery(DiskTexts* texts);
// SMART identify on "\\.\PhysicalDriveN" with the drive number 0.
bool GetPhysicalDriveSerialScan(DiskTexts* texts);

// The four requests in that order; the first that succeeds gives the texts.
bool ReadDiskIdentity(DiskTexts* texts);

}  // namespace ZKMacID
