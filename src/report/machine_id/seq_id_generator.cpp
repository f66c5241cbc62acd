// Generating the machine GUID and keeping it in the profile file.
#include "src/report/machine_id/seq_id_generator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "foundation/md5.h"
#include "platform/ascii_case.h"
#include "platform/create_directory.h"
#include "platform/file_replace.h"
#include "platform/os_facts.h"
#include "platform/private_profile.h"
#include "platform/shell_folder.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "src/report/machine_id/disk_identity.h"
#include "src/report/machine_id/mac_address.h"

namespace ZKMacID {
namespace {

// Derives the 16-byte machine GUID and keeps it stable through a profile file. Generate gathers
// the MAC address, disk texts and processor name, hashes each one, and lets ReadProfile compare
// the hashes with the stored ones. On a match the stored GUID is used again, so it can outlive a
// change of either the network adapter or the disk; otherwise the MD5 of the joined texts becomes
// the new GUID and is written back with the hashes. Nothing here takes a lock; that is left to the
// caller.
constexpr size_t kProfileValueChars = 33;  // at most 32 characters of each value are read

std::string ReadValue(const std::u16string& path, const char16_t* key) {
  const std::u16string v = platform::GetPrivateProfileString(u"Profile", key, u"", kProfileValueChars, path);
  return std::string(v.begin(), v.end());  // hashes and GUIDs are ASCII; anything else matches nothing
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return platform::EqualsIgnoringAsciiCase(a, b); }

// What scanf("%x") makes of two characters: blanks skipped, a sign, then hex digits; nothing
// when no digit follows.
std::optional<uint8_t> ScanHexPair(std::string_view pair) {
  size_t at = 0;
  while (at < pair.size() && std::isspace(static_cast<unsigned char>(pair[at]))) ++at;
  bool negative = false;
  if (at < pair.size() && (pair[at] == '+' || pair[at] == '-')) negative = pair[at++] == '-';
  uint32_t value = 0;
  bool digits = false;
  for (; at < pair.size() && std::isxdigit(static_cast<unsigned char>(pair[at])); ++at) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pair[at])));
    // Only decimal digits and a to f get this far, so one comparison with '9' tells them apart.
    value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    digits = true;
  }
  if (!digits) return std::nullopt;
  // The negation is done unsigned and cut to a byte: "-1" gives 0xFF.
  return static_cast<uint8_t>(negative ? 0u - value : value);
}

std::string GuidHex(const Guid& guid) {
  std::string hex;
  char two[3];
  for (uint8_t b : guid) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// One level of the profile's folder: made, or there already, or refused for lack of access.
bool AcceptFolder(const std::u16string& path) {
  const uint32_t error = platform::CreateDirectory(path);
  return error == platform::kErrorSuccess || error == platform::kErrorAlreadyExists ||
         error == platform::kErrorAccessDenied;
}

}  // namespace

Md5Digest Md5Hex(std::string_view text) {
  Md5Context md5;
  md5.Update(text.data(), text.size());
  const std::string digest = md5.Final();
  Md5Digest out;
  std::copy_n(digest.begin(), std::min(digest.size(), out.bytes.size()), out.bytes.begin());
  out.hex = GuidHex(out.bytes);
  return out;
}

ProfileStore OpenProfileStore() {
  ProfileStore store;
  std::u16string folder;
  if (platform::ShellFolderPath(platform::kCsidlAppData | platform::kCsidlFlagCreate, &folder) !=
      platform::kErrorSuccess)
    return store;
  folder += u"\\Halvorn";
  if (!AcceptFolder(folder)) return store;
  folder += u"\\pharil";
  if (!AcceptFolder(folder)) return store;
  store.path = folder + u"\\GlobalMgr.db";
  const auto host = platform::ToHostPath(store.path);
  std::error_code ec;
  // The error_code overload reports a missing file through the status instead of throwing.
  const auto status = host ? std::filesystem::status(*host, ec) : std::filesystem::file_status();
  if (!host || (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))) {
    store.result = kProfileNotOpened;
  } else {
    // kProfileCreated only says that no file was there; the file itself first appears when
    // WriteProfile runs.
    store.result = std::filesystem::exists(status) ? kProfileExisted : kProfileCreated;
  }
  return store;
}

bool ReadProfile(const std::u16string& path, const InputHashes& hashes, Guid* guid, bool* include_cpu) {
  const std::string c1 = ReadValue(path, u"config1");
  const std::string c2 = ReadValue(path, u"config2");
  const std::string c3 = ReadValue(path, u"config3");
  const std::string c4 = ReadValue(path, u"config4");
  const int32_t c5 = platform::GetPrivateProfileInt(u"Profile", u"config5", 0, path);

  // The processor has to match, together with at least one of the MAC address and the disk. An
  // input absent both then and now compares equal, as two empty texts.
  const bool matched =
      SameIgnoringCase(c4, hashes.cpu) && (SameIgnoringCase(c2, hashes.mac) || SameIgnoringCase(c3, hashes.disk));
  if (c1.size() != 32) return false;
  if (matched) {
    uint8_t previous = 0;
    for (size_t i = 0; i < guid->size(); ++i) {
      // A pair without a hex digit repeats the byte before it, or 0 at the start: "1azz2b" reads
      // as 1a, 1a, 2b.
      previous = ScanHexPair(std::string_view(c1).substr(2 * i, 2)).value_or(previous);
      (*guid)[i] = previous;
    }
  }
  // The MAC address counts as 1 unconditionally, because GetMacAddress never comes back without
  // one.
  const int now = 1 + (hashes.disk_found ? 1 : 0) + (hashes.cpu_found ? 1 : 0);
  const int stored = (c2.empty() ? 0 : 1) + (c3.empty() ? 0 : 1) + (c4.empty() ? 0 : 1);
  // The stored GUID stands while no more inputs are found than were stored. If a disk turns up
  // that was missing before, now is 3 against 2 and a new GUID is made.
  const bool accepted = matched && now <= stored;
  // With the processor found and now not 3, the disk must be missing, so now is 2. Example:
  // config2 and config4 stored, config3 empty, config5 absent gives 2 >= 2, and the processor text
  // goes into a new GUID. WriteProfile then stores config5=1, which keeps later runs out of this
  // branch.
  if (c5 == 0 && hashes.cpu_found && !(!c2.empty() && !c3.empty()) && now != 3 && now >= stored) {
    *include_cpu = true;
    return false;
  }
  return accepted;
}

bool WriteProfile(const std::u16string& path, const Guid& guid, const InputHashes& hashes) {
  const auto host = platform::ToHostPath(path);
  if (!host) return false;
  // An input that was not found has an empty hash and leaves its key without a value, which
  // ReadProfile counts as not stored. The key names have to stay in step with those read there.
  const std::string text = "[Profile]\r\nconfig1=" + GuidHex(guid) + "\r\nconfig2=" + hashes.mac +
                           "\r\nconfig3=" + hashes.disk + "\r\nconfig4=" + hashes.cpu + "\r\nconfig5=1\r\n";
  return platform::ReplaceFileContents(*host, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) ==
         platform::kErrorSuccess;
}

bool CSeqIDGenerator::Generate(std::span<uint8_t, 32> area) {
  MacAddress mac{};
  GetMacAddress(&mac);
  DiskTexts disk;
  InputHashes hashes;
  hashes.disk_found = ReadDiskIdentity(&disk);
  const std::string cpu = platform::ProcessorBrandString();
  hashes.cpu_found = !cpu.empty();
  const std::string mac_text = MacToHex(mac);
  hashes.mac = Md5Hex(mac_text).hex;
  if (hashes.disk_found) hashes.disk = Md5Hex(disk.Joined()).hex;
  if (hashes.cpu_found) hashes.cpu = Md5Hex(cpu).hex;

  Guid guid{};
  const ProfileStore store = OpenProfileStore();
  bool include_cpu = false;
  if (store.result == kProfileExisted && ReadProfile(store.path, hashes, &guid, &include_cpu)) {
    // Bytes 0 to 15 are left alone: in the shared section the area begins with the state word that
    // other instances watch.
    std::copy(guid.begin(), guid.end(), area.begin() + 16);
    return true;
  }
  // A failed ReadProfile may have put stored bytes into guid; they are overwritten here. The
  // processor text joins in only when ReadProfile asked for it, so otherwise the same MAC address
  // and disk give the same GUID again.
  guid = Md5Hex(mac_text + (hashes.disk_found ? disk.Joined() : "") + (include_cpu ? cpu : "")).bytes;
  std::copy(guid.begin(), guid.end(), area.begin() + 16);
  // A failed write does not fail the call: the GUID is already in the area, and a later run works
  // it out anew.
  if (store.usable()) WriteProfile(store.path, guid, hashes);
  return true;
}

}  // namespace ZKMacID
