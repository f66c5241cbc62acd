// Drives of the sandbox machine: machine.json's "drives" list over the documented defaults.
#include "platform/drives.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/ascii_case.h"
#include "platform/machine_profile.h"
#include "platform/machine_root.h"

namespace platform {
namespace {

// Builds the machine's drive list from the profile and answers the drive queries from it. Drives
// reads each usable entry over the defaults, adds C: and Z: when they are absent, sorts by letter
// and creates the drive folders. The other public functions call Drives afresh, directly or
// through FindDrive, so they hold no cached state, and each call reads the profile again and may
// create folders.
std::optional<char16_t> LetterOf(const nlohmann::json& entry) {
  auto it = entry.find("letter");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const std::string text = it->get<std::string>();
  // "d" and "D:" are accepted, "D:\" and "DE" are not.
  if (text.empty() || (text.size() > 1 && text.substr(1) != ":")) return std::nullopt;
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended; it then fails
  // the range check below.
  const char16_t letter = AsciiUpper(static_cast<char16_t>(static_cast<unsigned char>(text[0])));
  if (letter < u'A' || letter > u'Z') return std::nullopt;
  return letter;
}

DriveType TypeOf(const std::string& text) {
  if (text == "fixed") return DriveType::kFixed;
  if (text == "removable") return DriveType::kRemovable;
  if (text == "network" || text == "remote") return DriveType::kRemote;
  if (text == "cdrom") return DriveType::kCdrom;
  return DriveType::kUnknown;
}

BusType BusOf(const std::string& text) {
  if (text == "sata") return BusType::kSata;
  if (text == "nvme") return BusType::kNvme;
  if (text == "usb") return BusType::kUsb;
  if (text == "ata") return BusType::kAta;
  if (text == "atapi") return BusType::kAtapi;
  return BusType::kUnknown;
}

// The answers a disk of that kind gives: a solid-state disk reports TRIM, no seek penalty and
// a rotation rate of 1 (non-rotating) where ATA pass-through works; a hard disk the opposite.
DiskQueries QueriesFor(bool solid_state, BusType bus) {
  DiskQueries q;
  q.trim_enabled = solid_state;
  q.incurs_seek_penalty = !solid_state;
  // Other buses keep the rotation rate empty, which stands for a failing query; a profile may
  // still supply one through "rotation_rate".
  if (bus == BusType::kSata || bus == BusType::kAta) q.rotation_rate = solid_state ? 1 : 7200;
  return q;
}

template <typename T>
void ReadOptional(const nlohmann::json& entry, const char* key, std::optional<T>& field) {
  // Three outcomes: a missing key or a value of the wrong kind keeps what the field holds, null
  // empties it, and a fitting value replaces it. A negative number is not unsigned, so it counts
  // as the wrong kind.
  auto it = entry.find(key);
  if (it == entry.end()) return;
  if (it->is_null()) {
    field.reset();  // the query fails
  } else if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) field = it->get<bool>();
  } else {
    if (it->is_number_unsigned()) field = it->get<T>();
  }
}

DriveFacts DefaultDrive(char16_t letter) {
  DriveFacts d;
  d.letter = letter;
  // Each letter gets its own disk by default: A is 0, C is 2, Z is 25.
  d.disk_number = static_cast<uint32_t>(letter - u'A');
  d.disk = QueriesFor(true, d.bus);
  if (letter == u'Z') {
    d.type = DriveType::kRemote;
    d.bus = BusType::kUnknown;
    // Drops the solid-state answers set above, since the network drive has no disk to query.
    d.disk = {};
  }
  return d;
}

DriveFacts ReadDrive(char16_t letter, const nlohmann::json& entry) {
  // Starting from the defaults means an absent or mistyped key changes nothing. An unrecognised
  // text for type or bus does change it, to kUnknown.
  DriveFacts d = DefaultDrive(letter);
  if (auto it = entry.find("type"); it != entry.end() && it->is_string()) d.type = TypeOf(it->get<std::string>());
  if (auto it = entry.find("bus"); it != entry.end() && it->is_string()) d.bus = BusOf(it->get<std::string>());
  if (auto it = entry.find("file_system"); it != entry.end()) {
    if (it->is_string()) {
      const std::string fs = it->get<std::string>();
      d.file_system.assign(fs.begin(), fs.end());
    } else if (it->is_null()) {
      // Null means the volume information cannot be read, which an empty name stands for.
      d.file_system.clear();
    }
  }
  if (auto it = entry.find("read_only"); it != entry.end() && it->is_boolean()) d.read_only = it->get<bool>();
  if (auto it = entry.find("volume_access"); it != entry.end() && it->is_boolean())
    d.volume_access = it->get<bool>();
  if (auto it = entry.find("disk"); it != entry.end() && it->is_number_unsigned())
    d.disk_number = it->get<uint32_t>();
  bool solid_state = true;
  if (auto it = entry.find("solid_state"); it != entry.end() && it->is_boolean()) solid_state = it->get<bool>();
  // Must follow the reading of "bus", which decides whether a rotation rate exists, and precede
  // the three single overrides, which it would otherwise overwrite. A hard disk on SATA with
  // "trim": true thus ends with TRIM on, a seek penalty and 7200.
  d.disk = QueriesFor(solid_state, d.bus);
  ReadOptional(entry, "trim", d.disk.trim_enabled);
  ReadOptional(entry, "seek_penalty", d.disk.incurs_seek_penalty);
  ReadOptional(entry, "rotation_rate", d.disk.rotation_rate);
  if (auto it = entry.find("disk_identity"); it != entry.end()) {
    // Set for any value of the key, so null gives a flag without an identity: the profile has
    // spoken and the disk tells nothing. An object may leave out members, which become empty
    // texts.
    d.identity_from_profile = true;
    if (it->is_object())
      d.identity = DiskIdentity{it->value("serial", ""), it->value("model", ""), it->value("revision", "")};
  }
  ReadOptional(entry, "free_bytes", d.free_bytes);
  ReadOptional(entry, "total_bytes", d.total_bytes);
  return d;
}

std::filesystem::path DriveFolder(const std::filesystem::path& root, char16_t letter) {
  return root / "drives" / std::string(1, static_cast<char>(letter));
}

}  // namespace

std::vector<DriveFacts> Drives() {
  const std::filesystem::path root = MachineRoot();
  const nlohmann::json profile = MachineProfile();
  std::vector<DriveFacts> drives;
  // Guards against duplicates: the first entry for a letter wins and later ones are dropped. It
  // also tells below whether C: and Z: still have to be added.
  auto listed = [&](char16_t letter) {
    return std::any_of(drives.begin(), drives.end(), [&](const DriveFacts& d) { return d.letter == letter; });
  };
  if (auto it = profile.find("drives"); it != profile.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (!entry.is_object()) continue;
      const auto letter = LetterOf(entry);
      // Z: is always the host's own root, never a drive a profile may redefine.
      if (!letter || *letter == u'Z' || listed(*letter)) continue;
      drives.push_back(ReadDrive(*letter, entry));
    }
  }
  if (!listed(u'C')) drives.push_back(DefaultDrive(u'C'));
  if (!listed(u'Z')) drives.push_back(DefaultDrive(u'Z'));
  // The defaults were appended last, so sorting restores letter order; QueryPhysicalDisk relies on
  // it when drives share a disk.
  std::sort(drives.begin(), drives.end(), [](const DriveFacts& a, const DriveFacts& b) { return a.letter < b.letter; });
  for (const DriveFacts& d : drives) {
    if (d.letter == u'Z') continue;  // the host's own root
    std::error_code ec;
    // A failure is ignored here and the drive stays listed; FreeBytesAvailable would then get an
    // error from statvfs and return nothing.
    std::filesystem::create_directories(DriveFolder(root, d.letter), ec);
  }
  return drives;
}

std::optional<DriveFacts> FindDrive(char16_t letter) {
  letter = AsciiUpper(letter);
  for (DriveFacts& d : Drives())
    if (d.letter == letter) return std::move(d);
  return std::nullopt;
}

uint32_t LogicalDriveMask() {
  uint32_t mask = 0;
  // Letters are limited to A to Z, so the shift stays within 0 to 25: C: and Z: alone give
  // 0x02000004.
  for (const DriveFacts& d : Drives()) mask |= 1u << (d.letter - u'A');
  return mask;
}

std::optional<uint64_t> FreeBytesAvailable(char16_t letter) {
  const auto drive = FindDrive(letter);
  if (!drive) return std::nullopt;
  // A size from the profile wins; without one, or with null, the host is asked.
  if (drive->free_bytes) return drive->free_bytes;
  const std::filesystem::path folder =
      drive->letter == u'Z' ? std::filesystem::path("/") : DriveFolder(MachineRoot(), drive->letter);
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks open to unprivileged users in units of f_frsize. Widening first
  // keeps the product in 64 bits: 1000 blocks of 4096 give 4096000 bytes.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

std::optional<DiskQueries> QueryPhysicalDisk(uint32_t disk_number) {
  // When C: and D: both name disk 0, C: answers for it. Remote drives are passed over although
  // they carry a number, so 25 finds nothing unless another drive claims it.
  for (const DriveFacts& d : Drives())
    if (d.disk_number == disk_number && d.type != DriveType::kRemote) return d.disk;
  return std::nullopt;
}

}  // namespace platform
