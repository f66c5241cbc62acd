// Disk identity requests in the record layouts of Windows' storage drivers (SENDCMDINPARAMS,
// SENDCMDOUTPARAMS, SRB_IO_CONTROL, STORAGE_PROPERTY_QUERY, STORAGE_DEVICE_DESCRIPTOR).
#include "src/report/machine_id/disk_identity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/storage_device.h"

namespace ZKMacID {
namespace {

// Reads a disk's serial number, model and firmware revision by filling driver request records byte
// by byte and cutting the texts out of the answers. ReadDiskIdentity tries four probes and stops
// at the first that succeeds. Three of them obtain ATA IDENTIFY data, which goes through
// CopyIdentifyText; the descriptor query uses CopyDescriptorText instead. Each probe walks the
// device numbers upwards from 0 and moves on when a device cannot be opened or gives no usable
// answer.
constexpr int kDrives = 16;
constexpr size_t kIdentifySize = 512;
// The IDENTIFY data starts at byte 16 of the answer, so 16 + 512 = 528 is the least that
// SmartIdentify can slice.
constexpr size_t kSmartAnswerSize = 528;
constexpr size_t kScanAnswerSize = 545;
constexpr size_t kMiniportAnswerSize = 557;
constexpr size_t kSrbHeader = 28;
constexpr size_t kDescriptorSize = 2048;

std::u16string DeviceName(const char* format, int n) {
  // The longest name built here, the one for PhysicalDrive15, has 19 characters, so it is not cut
  // short.
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return std::u16string(name, name + std::strlen(name));
}

constexpr uint32_t kReadWrite = platform::kGenericRead | platform::kGenericWrite;

std::optional<platform::StorageDevice> OpenDevice(const char* format, int n, uint32_t access) {
  return platform::StorageDevice::Open(DeviceName(format, n), access, nullptr);
}

bool Request(const platform::StorageDevice& device, uint32_t code, std::span<const uint8_t> input,
             std::span<uint8_t> output) {
  // The returned size and the error code are dropped. Callers therefore pass zeroed buffers and
  // look into the answer itself to tell real data from an empty reply.
  uint32_t returned = 0;
  uint32_t error = 0;
  return device.IoControl(code, input, output, &returned, &error);
}

void IdentifyTexts(std::span<const uint8_t> identify, DiskTexts* texts) {
  // Word ranges of the ATA IDENTIFY layout, two characters a word: 20 for the serial number, 8 for
  // the revision and 40 for the model.
  texts->serial = CopyIdentifyText(identify, 10, 19);
  texts->revision = CopyIdentifyText(identify, 23, 26);
  texts->model = CopyIdentifyText(identify, 27, 46);
}

// SENDCMDINPARAMS for IDENTIFY: cBufferSize, the task-file registers and the drive number.
void FillIdentifyCommand(std::span<uint8_t> in, uint8_t drive_head, uint8_t command, uint8_t drive) {
  // The offsets are those of the packed record: the buffer size in bytes 0 to 3, the registers in
  // 4 to 11, the drive number in 12. Bytes not set here keep the caller's values, so the buffer
  // has to arrive zeroed.
  platform::StoreLe32(in, 0, kIdentifySize);
  in[5] = 1;  // bSectorCountReg
  in[6] = 1;  // bSectorNumberReg
  in[9] = drive_head;
  in[10] = command;
  in[12] = drive;
}

// SMART_RCV_DRIVE_DATA with an IDENTIFY command: the texts when the answer holds the data.
bool SmartIdentify(const platform::StorageDevice& device, std::span<const uint8_t> command, size_t answer_size,
                   DiskTexts* texts) {
  std::vector<uint8_t> out(answer_size, 0);
  // A request that succeeds without filling the buffer leaves the size field at 0, and this test
  // turns it away.
  if (!Request(device, platform::kSmartRcvDriveData, command, out) || platform::LoadLe32(out, 0) <= 46) return false;
  // The data follows the 4-byte size and the 12-byte driver status.
  IdentifyTexts(std::span<const uint8_t>(out).subspan(16, kIdentifySize), texts);
  return true;
}

bool IsPrintable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

int HexValue(char c) {
  // Upper-case digits give -1, so the caller lowers each character first.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string CopyIdentifyText(std::span<const uint8_t> identify, int first_word, int last_word) {
  std::string text;
  for (int w = first_word; w <= last_word && static_cast<size_t>(2 * w + 1) < identify.size(); ++w) {
    // ATA strings keep the first character of each pair in the high byte of a little-endian word.
    // The bytes "BA" "DC" thus read as "ABCD".
    text.push_back(static_cast<char>(identify[2 * w + 1]));
    text.push_back(static_cast<char>(identify[2 * w]));
  }
  // Without a NUL, find returns npos and min keeps the full length.
  text.resize(std::min(text.size(), text.find('\0')));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string CopyDescriptorText(std::span<const uint8_t> descriptor, int32_t offset, bool swap_pairs) {
  constexpr size_t kMaxChars = 255;
  // An offset of 0 means the descriptor lacks this text. An unsigned offset with its top bit set
  // arrives as a negative number and is refused here as well.
  if (offset <= 0 || static_cast<size_t>(offset) >= descriptor.size()) return {};
  const auto at = [&](size_t i) -> uint8_t {
    const size_t pos = static_cast<size_t>(offset) + i;
    // Reading past the end yields 0, so a text that runs to the end of the buffer stops as if it
    // had its NUL there.
    return pos < descriptor.size() ? descriptor[pos] : 0;
  };
  std::string text;
  // The hex form: every two digits one byte, a blank counting as 0.
  bool decoded = true;
  std::string bytes;
  int nibbles = 0;
  int value = 0;
  size_t i = 0;
  for (; at(i) != 0 && i < kMaxChars; ++i) {
    const char c = static_cast<char>(std::tolower(at(i)));
    const int v = c == ' ' ? 0 : HexValue(c);
    if (v < 0) {
      decoded = false;
      break;
    }
    value = (value << 4) | v;
    if (++nibbles == 2) {
      // This keeps most plain digit serials from being taken for hex: "12345678" starts with 0x12,
      // which is not printable, so the text is used as it stands, while "41424344" becomes "ABCD".
      // A zero byte is let through and ends the decoded text later.
      if (value != 0 && !IsPrintable(static_cast<uint8_t>(value))) {
        decoded = false;
        break;
      }
      // Only complete pairs are stored, so an odd last digit is lost: "31325" gives "12".
      bytes.push_back(static_cast<char>(value));
      nibbles = 0;
      value = 0;
    }
  }
  if (decoded) {
    text = bytes.substr(0, bytes.find('\0'));
  } else {
    size_t run = 0;
    while (run < kMaxChars && at(run) != 0 && IsPrintable(at(run))) ++run;
    // A run that ended at an unprintable byte, or at the 255-character limit with more text behind
    // it, leaves the text empty.
    if (at(run) == 0)
      for (size_t k = 0; k < run; ++k) text.push_back(static_cast<char>(at(k)));
  }
  if (swap_pairs) {
    // ((length - 1) / 2) + 1 pairs, the terminating NUL taking part: an odd last character
    // changes place with it and so leaves the text.
    const int length = static_cast<int>(text.size());
    // This relies on signed arithmetic: for an empty text, (0 - 1) / 2 is 0, which gives one pair
    // of NULs, where an unsigned length would wrap to a huge count.
    const int pairs = ((length - 1) / 2) + 1;
    std::string buffer = text;
    buffer.resize(static_cast<size_t>(pairs) * 2 + 1, '\0');
    // "1234" makes two pairs and becomes "2143". "ABC" also makes two, the second being 'C' and
    // NUL, and ends as "BA".
    for (int p = 0; p < pairs; ++p) std::swap(buffer[2 * p], buffer[2 * p + 1]);
    text = buffer.substr(0, buffer.find('\0'));
  }
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && space(text[first])) ++first;
  return text.substr(first);
}

bool GetPhysicalDriveSerial(DiskTexts* texts) {
  for (int i = 0; i < kDrives; ++i) {
    const auto device = OpenDevice("\\\\.\\PhysicalDrive%d", i, kReadWrite);
    if (!device) continue;
    std::array<uint8_t, 24> version{};
    // Byte 3 of the version answer is the map of IDE devices; 0 means that there is none to ask.
    if (!Request(*device, platform::kSmartGetVersion, {}, version) || version[3] == 0) continue;
    const uint8_t device_map = version[3];
    // Bits 4 to 7 of the map mark ATAPI devices: with i = 1, a map of 0x20 has bit 5 set. The
    // first test keeps the shift below the width of the 32-bit value.
    const bool atapi = i + 4 < 32 && ((static_cast<uint32_t>(device_map) >> (i + 4)) & 1) != 0;
    std::array<uint8_t, 32> in{};
    // The drive/head register picks the second drive of a channel for odd numbers and the first
    // for even ones. ATAPI devices answer 0xA1, IDENTIFY PACKET DEVICE, instead of the plain
    // IDENTIFY.
    FillIdentifyCommand(in, (i & 1) ? 0xB0 : 0xA0, atapi ? 0xA1 : platform::kAtaIdentifyDevice,
                        static_cast<uint8_t>(i));
    if (SmartIdentify(*device, in, kSmartAnswerSize, texts)) return true;
  }
  return false;
}

bool GetScsiDriveSerial(DiskTexts* texts) {
  for (int i = 0; i < kDrives; ++i) {
    const auto device = OpenDevice("\\\\.\\Scsi%d:", i, kReadWrite);
    if (!device) continue;
    bool found = false;
    for (uint8_t drive = 0; drive < 2; ++drive) {
      // The 28-byte SRB_IO_CONTROL header, then 32 bytes of the command record.
      std::array<uint8_t, 60> in{};
      platform::StoreLe32(in, 0, kSrbHeader);
      std::memcpy(in.data() + 4, "SCSIDISK", 8);
      platform::StoreLe32(in, 12, 10000);
      platform::StoreLe32(in, 16, platform::kIoctlScsiMiniportIdentify);
      // The length counts what follows the header: 557 - 28 = 529.
      platform::StoreLe32(in, 24, 529);
      // Same command record as in FillIdentifyCommand, moved behind the header: command at 10,
      // drive number at 12.
      in[kSrbHeader + 10] = platform::kAtaIdentifyDevice;
      in[kSrbHeader + 12] = drive;
      std::vector<uint8_t> out(kMiniportAnswerSize, 0);
      if (!Request(*device, platform::kIoctlScsiMiniport, in, out)) continue;
      // 28 bytes of header and the 16 bytes ahead of the data make 44.
      const std::span<const uint8_t> identify = std::span(out).subspan(44, kIdentifySize);
      // Byte 54 belongs to word 27, where the model begins; a zero there is taken as no drive at
      // this position.
      if (identify[54] == 0) continue;
      IdentifyTexts(identify, texts);  // a later answering drive overwrites an earlier one
      found = true;
    }
    if (found) return true;
  }
  return false;
}

bool GetPhysicalDriveSerialByQuery(DiskTexts* texts) {
  for (int i = 0; i < kDrives; ++i) {
    // A property query needs no read or write access, so this probe can work where the read-write
    // opens of the others are denied.
    const auto device = OpenDevice("\\\\.\\PhysicalDrive%d", i, 0);
    if (!device) continue;
    std::array<uint8_t, 12> query{};  // StorageDeviceProperty, PropertyStandardQuery
    std::vector<uint8_t> out(kDescriptorSize, 0);
    if (!Request(*device, platform::kIoctlStorageQueryProperty, query, out)) continue;
    const std::string serial = CopyDescriptorText(out, static_cast<int32_t>(platform::LoadLe32(out, 24)), true);
    const auto alnum = [&](size_t k) {
      return k < serial.size() && std::isalnum(static_cast<unsigned char>(serial[k]));
    };
    // One alphanumeric character at either position is enough. A serial shorter than 20 characters
    // has to start with one, because alnum is false beyond the end. The texts are assigned only
    // after this test, so a rejected drive leaves them untouched.
    if (!alnum(0) && !alnum(19)) continue;
    texts->serial = serial;
    texts->model = CopyDescriptorText(out, static_cast<int32_t>(platform::LoadLe32(out, 16)), false);
    texts->revision = CopyDescriptorText(out, static_cast<int32_t>(platform::LoadLe32(out, 20)), false);
    return true;
  }
  return false;
}

bool GetPhysicalDriveSerialScan(DiskTexts* texts) {
  for (int i = 0; i < kDrives; ++i) {
    const auto device = OpenDevice("\\\\.\\PhysicalDrive%d", i, kReadWrite);
    if (!device) continue;
    std::array<uint8_t, 24> version{};
    // Unlike GetPhysicalDriveSerial, this does not look at the device map, so a drive passed over
    // there for an empty map is asked here.
    if (!Request(*device, platform::kSmartGetVersion, {}, version)) continue;
    std::array<uint8_t, 33> in{};
    in[10] = platform::kAtaIdentifyDevice;
    if (SmartIdentify(*device, in, kScanAnswerSize, texts)) return true;
  }
  return false;
}

bool ReadDiskIdentity(DiskTexts* texts) {
  *texts = {};
  if (GetPhysicalDriveSerial(texts) || GetScsiDriveSerial(texts) || GetPhysicalDriveSerialByQuery(texts) ||
      GetPhysicalDriveSerialScan(texts))
    return true;
  *texts = {};
  return false;
}

}  // namespace ZKMacID
