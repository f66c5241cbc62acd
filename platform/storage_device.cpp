// Disk device files: identities from the machine profile or the host, answers built in the
// records Windows' storage drivers fill (GETVERSIONINPARAMS, SENDCMDOUTPARAMS, SRB_IO_CONTROL,
// STORAGE_DEVICE_DESCRIPTOR, all little-endian).
#include "platform/storage_device.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/ascii_case.h"
#include "platform/host_tree.h"
#include "platform/little_endian.h"
#include "platform/machine_profile.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Opens disks by their Windows device names and answers control codes with records built byte by
// byte. The drive list is reduced to one entry per local disk and sorted by disk number; a disk's
// position in that list, its rank, selects the host disk it takes its identity from unless the
// profile supplies one. Open checks the name and then the rights, and IoControl looks the disk up
// again on every call. The offsets below are shared by the request checks and the answers, so both
// must change together.
constexpr size_t kIdentifySize = 512;
constexpr size_t kSendCmdOutHeader = 16;  // cBufferSize and DRIVERSTATUS before the data
constexpr size_t kSendCmdInSize = 32;     // SENDCMDINPARAMS without its data byte
constexpr size_t kCommandRegister = 10;   // irDriveRegs.bCommandReg in SENDCMDINPARAMS
constexpr size_t kDriveNumber = 12;       // bDriveNumber in SENDCMDINPARAMS
constexpr size_t kSrbHeader = 28;         // SRB_IO_CONTROL
constexpr size_t kDescriptorHeader = 40;  // STORAGE_DEVICE_DESCRIPTOR up to RawDeviceProperties

// Text made of blanks alone becomes empty, which FirstOf then passes over.
std::string Trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  return text.substr(first);
}

// A file that cannot be read gives the same empty text as a blank one.
std::string ReadValue(const fs::path& file) { return Trimmed(ReadKernelValue(file).value_or("")); }

// udev's record of a block device: its "E:KEY=value" lines.
std::string UdevProperty(const fs::path& block_dir, const std::string& key) {
  // The record is named after the device number: a "dev" file holding 8:0 leads to "b8:0".
  std::ifstream in(UdevDataRoot() / ("b" + ReadValue(block_dir / "dev")));
  // The value starts after "E:", the key and "=", which is the key's length plus 3: for ID_MODEL,
  // at character 11.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("E:" + key + "=", 0) == 0) return Trimmed(line.substr(key.size() + 3));
  return {};
}

// The SCSI unit serial number page: its length at bytes 2 and 3, the text from byte 4.
std::string SerialPage(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Byte 1 is the page code, 0x80 for this page. Four bytes are needed before the length can be
  // read.
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
  // The length is big-endian, and the casts keep bytes from 0x80 up from turning negative: 00 14
  // is 20 characters.
  const size_t length = (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
  // substr stops at the end of the page, so a length larger than the data does no harm.
  return Trimmed(page.substr(4, length));
}

// The list is built before the call, so all sources have been read by then; their order sets only
// which one is preferred.
std::string FirstOf(std::initializer_list<std::string> texts) {
  for (const std::string& t : texts)
    if (!t.empty()) return t;
  return {};
}

// The test is by prefix, so "md" covers md127 and "sr" covers sr0. Host disks skipped here take no
// rank.
bool IsVirtualBlockDevice(const std::string& name) {
  for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nbd", "sr", "fd"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// The local disks of the machine (a network or optical drive has no physical drive), each with
// the first drive listed on it.
std::vector<DriveFacts> MachineDisks() {
  std::vector<DriveFacts> disks;
  for (DriveFacts& d : Drives()) {
    if (d.type == DriveType::kRemote || d.type == DriveType::kCdrom) continue;
    // Several drives may lie on one disk; the first one listed stands for it and later ones are
    // dropped.
    if (std::none_of(disks.begin(), disks.end(), [&](const DriveFacts& x) { return x.disk_number == d.disk_number; }))
      disks.push_back(std::move(d));
  }
  // The order matters beyond looks: ranks and SCSI port numbers are counted along this list.
  std::sort(disks.begin(), disks.end(),
            [](const DriveFacts& a, const DriveFacts& b) { return a.disk_number < b.disk_number; });
  return disks;
}

bool IsAta(const DriveFacts& d) { return d.bus == BusType::kSata || d.bus == BusType::kAta; }

// The rank must be a valid index into disks. A machine with more disks than the host has no
// identity for the surplus ones unless the profile gives it.
std::optional<DiskIdentity> IdentityOf(const std::vector<DriveFacts>& disks, size_t rank) {
  if (disks[rank].identity_from_profile) return disks[rank].identity;
  const auto host = HostDiskIdentities();
  return rank < host.size() ? host[rank] : std::nullopt;
}

// An ATA string: two characters a word, the first in the high byte, padded with blanks.
void PutAtaString(std::span<uint8_t> identify, size_t first_word, size_t words, const std::string& text) {
  for (size_t i = 0; i < words * 2; ++i) {
    const uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    // i ^ 1 swaps the two bytes of a word: for text "AB" at word 10, 'A' goes to byte 21 and 'B'
    // to byte 20. Text longer than the field is cut.
    identify[(first_word * 2) + (i ^ 1)] = c;
  }
}

// Expects the full 512-byte block. The serial takes words 10 to 19 (20 characters), the revision
// words 23 to 26 (8) and the model words 27 to 46 (40).
void BuildIdentify(std::span<uint8_t> identify, const DiskIdentity& id, const DiskQueries& queries) {
  std::fill(identify.begin(), identify.end(), 0);
  identify[0] = 0x40;  // a fixed device
  PutAtaString(identify, 10, 10, id.serial);
  PutAtaString(identify, 23, 4, id.revision);
  PutAtaString(identify, 27, 20, id.model);
  if (queries.rotation_rate) {
    // Word 217 is stored low byte first: 7200 is 0x1C20, so byte 434 gets 0x20 and byte 435 gets
    // 0x1C. Without a known rate the word stays zero.
    identify[217 * 2] = static_cast<uint8_t>(*queries.rotation_rate & 0xFF);
    identify[217 * 2 + 1] = static_cast<uint8_t>(*queries.rotation_rate >> 8);
  }
}

std::optional<uint32_t> NumberAfter(std::u16string_view name, std::u16string_view prefix, std::u16string_view suffix) {
  // The size test asks for at least one character between prefix and suffix, and keeps the two
  // from overlapping in a short name.
  if (name.size() <= prefix.size() + suffix.size() || !EqualsIgnoringAsciiCase(name.substr(0, prefix.size()), prefix) ||
      !EqualsIgnoringAsciiCase(name.substr(name.size() - suffix.size()), suffix))
    return std::nullopt;
  const std::u16string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  uint32_t n = 0;
  for (char16_t c : digits) {
    // The bound is tested before the next digit is added, so n can reach at most 1000009 and does
    // not overflow.
    if (c < u'0' || c > u'9' || n > 100000) return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - u'0');
  }
  return n;
}

// Always returns false, so that a caller can set the error and leave in one statement.
bool Fail(uint32_t* error, uint32_t code) {
  if (error) *error = code;
  return false;
}

}  // namespace

std::vector<std::optional<DiskIdentity>> HostDiskIdentities() {
  // Directory order is arbitrary; the set sorts the paths by name, so that a rank means the same
  // disk on each call while the devices stay the same.
  std::set<fs::path> dirs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SysfsRoot() / "block", ec))
    if (!IsVirtualBlockDevice(entry.path().filename().string()) && fs::exists(entry.path() / "device", ec))
      dirs.insert(entry.path());
  std::vector<std::optional<DiskIdentity>> out;
  for (const fs::path& dir : dirs) {
    DiskIdentity id;
    id.serial = FirstOf({ReadValue(dir / "device" / "serial"), ReadValue(dir / "serial"),
                         UdevProperty(dir, "ID_SERIAL_SHORT"), SerialPage(dir / "device" / "vpd_pg80")});
    id.model = FirstOf({ReadValue(dir / "device" / "model"), UdevProperty(dir, "ID_MODEL")});
    id.revision = FirstOf({ReadValue(dir / "device" / "rev"), ReadValue(dir / "device" / "firmware_rev"),
                           UdevProperty(dir, "ID_REVISION")});
    // A disk that tells nothing keeps an empty slot. Leaving it out would shift the ranks of the
    // disks after it.
    if (id.serial.empty() && id.model.empty() && id.revision.empty())
      out.push_back(std::nullopt);
    else
      out.push_back(std::move(id));
  }
  return out;
}

// Disk numbers may have gaps, so the number is first turned into a rank: with disks 0 and 2, disk
// 2 has rank 1.
std::optional<DiskIdentity> PhysicalDiskIdentity(uint32_t disk_number) {
  const std::vector<DriveFacts> disks = MachineDisks();
  for (size_t rank = 0; rank < disks.size(); ++rank)
    if (disks[rank].disk_number == disk_number) return IdentityOf(disks, rank);
  return std::nullopt;
}

// The name is resolved before the rights are checked, so an unknown disk is reported as not found
// to every caller. With neither read nor write access requested, no elevation is needed.
std::optional<StorageDevice> StorageDevice::Open(std::u16string_view name, uint32_t access, uint32_t* error) {
  const bool read_write = (access & (kGenericRead | kGenericWrite)) != 0;
  std::optional<StorageDevice> device;
  const std::vector<DriveFacts> disks = MachineDisks();
  if (const auto n = NumberAfter(name, u"\\\\.\\PhysicalDrive", u"")) {
    for (const DriveFacts& d : disks)
      if (d.disk_number == *n) device = StorageDevice(Kind::kPhysicalDrive, *n, access);
  } else if (const auto port = NumberAfter(name, u"\\\\.\\Scsi", u":")) {
    // One port per ATA disk, in disk order, its disk the port's drive 0.
    uint32_t seen = 0;
    // seen goes up for ATA disks only, because && skips the increment for others. With disks 0 and
    // 2 on SATA and disk 1 on another bus, port 1 is disk 2.
    for (const DriveFacts& d : disks)
      if (IsAta(d) && seen++ == *port) device = StorageDevice(Kind::kScsiPort, d.disk_number, access);
  }
  if (!device) {
    if (error) *error = kErrorFileNotFound;
    return std::nullopt;
  }
  if (read_write && !IsElevatedProcess()) {
    if (error) *error = kErrorAccessDenied;
    return std::nullopt;
  }
  if (error) *error = kErrorSuccess;
  return device;
}

// Finds the disk's rank afresh, then answers by kind and control code. The returned size is set to
// 0 at the start, so it stays 0 on each failure.
bool StorageDevice::IoControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                              uint32_t* returned, uint32_t* error) const {
  if (returned) *returned = 0;
  const std::vector<DriveFacts> disks = MachineDisks();
  size_t rank = 0;
  while (rank < disks.size() && disks[rank].disk_number != disk_number_) ++rank;
  if (rank == disks.size()) return Fail(error, kErrorFileNotFound);  // the disk went away
  const DriveFacts& disk = disks[rank];
  // Both rights are required here, whereas Open asks for elevation when either one is requested.
  const bool read_write = (access_ & (kGenericRead | kGenericWrite)) == (kGenericRead | kGenericWrite);
  const auto answered = [&](size_t size) {
    if (returned) *returned = static_cast<uint32_t>(size);
    if (error) *error = kErrorSuccess;
    return true;
  };

  if (kind_ == Kind::kScsiPort) {
    if (code != kIoctlScsiMiniport) return Fail(error, kErrorInvalidFunction);
    // The request takes 28 + 32 = 60 bytes and the answer 28 + 16 + 512 = 556. Testing this first
    // keeps the fixed offsets read below inside the input.
    if (input.size() < kSrbHeader + kSendCmdInSize || output.size() < kSrbHeader + kSendCmdOutHeader + kIdentifySize)
      return Fail(error, kErrorInsufficientBuffer);
    // The command fields lie behind the SRB header, so the command is read at byte 38 and the
    // drive number at byte 40. Each port has just drive 0.
    if (std::memcmp(input.data() + 4, "SCSIDISK", 8) != 0 || LoadLe32(input, 16) != kIoctlScsiMiniportIdentify ||
        input[kSrbHeader + kCommandRegister] != kAtaIdentifyDevice || input[kSrbHeader + kDriveNumber] != 0)
      return Fail(error, kErrorInvalidFunction);
    const auto id = IdentityOf(disks, rank);
    // Missing rights give the invalid function error on this path, not access denied as for the
    // SMART codes.
    if (!read_write || !id) return Fail(error, kErrorInvalidFunction);
    std::fill(output.begin(), output.end(), 0);
    std::copy_n(input.begin(), kSrbHeader, output.begin());
    StoreLe32(output, 20, 0);  // ReturnCode
    // This length leaves out the SRB header: 16 + 512 = 528.
    StoreLe32(output, 24, kSendCmdOutHeader + kIdentifySize);
    StoreLe32(output, kSrbHeader, kIdentifySize);
    BuildIdentify(output.subspan(kSrbHeader + kSendCmdOutHeader, kIdentifySize), *id, disk.disk);
    return answered(kSrbHeader + kSendCmdOutHeader + kIdentifySize);
  }

  switch (code) {
    case kSmartGetVersion: {
      if (!read_write) return Fail(error, kErrorAccessDenied);
      // A disk on another bus, or one without an identity, answers as if the code were unknown.
      if (!IsAta(disk) || !IdentityOf(disks, rank)) return Fail(error, kErrorInvalidFunction);
      if (output.size() < 24) return Fail(error, kErrorInsufficientBuffer);
      std::fill(output.begin(), output.begin() + 24, 0);
      output[0] = 1;                    // bVersion
      output[1] = 1;                    // bRevision
      output[3] = 0x01;                 // bIDEDeviceMap: one ATA device, no ATAPI one
      StoreLe32(output, 4, 0x1 | 0x4);  // CAP_ATA_ID_CMD | CAP_SMART_CMD
      return answered(24);
    }
    case kSmartRcvDriveData: {
      if (!read_write) return Fail(error, kErrorAccessDenied);
      // Here there is no SRB header: 32 bytes in and 528 out.
      if (input.size() < kSendCmdInSize || output.size() < kSendCmdOutHeader + kIdentifySize)
        return Fail(error, kErrorInsufficientBuffer);
      const auto id = IdentityOf(disks, rank);
      if (!IsAta(disk) || !id || input[kCommandRegister] != kAtaIdentifyDevice)
        return Fail(error, kErrorInvalidFunction);
      std::fill(output.begin(), output.end(), 0);
      // The size field counts the data alone; the rest of the 16-byte header stays zero.
      StoreLe32(output, 0, kIdentifySize);
      BuildIdentify(output.subspan(kSendCmdOutHeader, kIdentifySize), *id, disk.disk);
      return answered(kSendCmdOutHeader + kIdentifySize);
    }
    // This query checks no access rights, so it also works on a handle opened with access 0.
    case kIoctlStorageQueryProperty: {
      if (input.size() < 12) return Fail(error, kErrorInsufficientBuffer);
      if (LoadLe32(input, 0) != 0 || LoadLe32(input, 4) != 0)
        return Fail(error, kErrorInvalidFunction);  // device, standard
      const auto id = IdentityOf(disks, rank);
      std::vector<uint8_t> d(kDescriptorHeader, 0);
      // Appends a zero-terminated text and records where it starts. With model "ABC" at offset 40,
      // its terminator is at 43 and the next text starts at 44. Empty text leaves the offset at 0,
      // which stands for no text.
      const auto put_text = [&](size_t offset_field, const std::string& text) {
        if (text.empty()) return;
        StoreLe32(d, offset_field, static_cast<uint32_t>(d.size()));
        d.insert(d.end(), text.begin(), text.end());
        d.push_back(0);
      };
      // Without an identity the query still succeeds; the descriptor then carries the bus type and
      // the removable flag but no texts.
      if (id) {
        put_text(16, id->model);
        put_text(20, id->revision);
        put_text(24, id->serial);
      }
      StoreLe32(d, 0, kDescriptorHeader);  // Version
      // Set after the texts are appended, so it gives the full size even when the buffer is short,
      // and the caller can ask again with enough room.
      StoreLe32(d, 4, static_cast<uint32_t>(d.size()));
      d[10] = disk.type == DriveType::kRemovable ? 1 : 0;
      StoreLe32(d, 28, static_cast<uint32_t>(disk.bus));
      // Eight bytes hold the version and the size, the least that lets a caller learn how much to
      // allocate.
      if (output.size() < 8) return Fail(error, kErrorInsufficientBuffer);
      const size_t n = std::min(output.size(), d.size());  // a short buffer gets the start, as Windows gives it
      std::copy_n(d.begin(), n, output.begin());
      return answered(n);
    }
    default:
      return Fail(error, kErrorInvalidFunction);
  }
}

}  // namespace platform
