// Drive questions answered from the platform's drive facts and a real write in the drive folder.
#include "foundation/drive_detection.h"

#include <fstream>

#include "platform/ascii_case.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/win_path.h"

namespace {

// Any fixed text of 56 UTF-16 units serves: the file is deleted at once.
constexpr char16_t kWriteTestText[] = u"Velmora installer drive check, made by the Halvorn team.";
// The write test sends all sizeof bytes, terminator included: 57 units of 2 bytes make 114.
static_assert(sizeof(kWriteTestText) == 114, "56 UTF-16 units and the terminating NUL");

std::u16string RootOf(char16_t letter) { return std::u16string(1, letter) + u":\\"; }

}  // namespace

// An unknown drive or one without volume access also gives false, so false does not prove that the
// bus is something else.
bool IsUsbDrive(char16_t letter) {
  const auto drive = platform::FindDrive(letter);
  if (!drive || !drive->volume_access) return false;
  return drive->bus == platform::BusType::kUsb;
}

bool TestDriveWritable(char16_t letter) {
  const auto drive = platform::FindDrive(letter);
  const std::u16string root = RootOf(letter);
  if (!drive || !platform::IsFolder(root) || drive->read_only) return false;
  const std::u16string file = platform::JoinWindowsPath(root, u"velmora_temp.txt");
  const auto host_file = platform::ToHostPath(file);
  // A folder of the test name gives false before anything is opened. A plain file of that name is
  // truncated by the open and deleted afterwards.
  if (!host_file || platform::IsFolder(file)) return false;
  bool written = false;
  {
    std::ofstream out(*host_file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(kWriteTestText), sizeof(kWriteTestText));
    // Pushes the buffered bytes out while the stream can still report it, so a full disk shows in
    // the state read next. The inner scope then closes the stream before DeleteFile runs.
    out.flush();
    written = static_cast<bool>(out);
  }
  platform::DeleteFile(file);
  return written;
}

std::optional<std::u16string> GetVolumeFileSystem(char16_t letter) {
  const auto drive = platform::FindDrive(letter);
  if (!drive || drive->file_system.empty()) return std::nullopt;
  return drive->file_system;
}

bool IsNtfsOrRefs(char16_t letter) {
  // A lower-case letter such as 'c' is refused here without a drive lookup.
  if (letter < u'A' || letter > u'Z') return false;
  const auto fs = GetVolumeFileSystem(letter);
  if (!fs) return false;
  return platform::EqualsIgnoringAsciiCase(*fs, u"NTFS") || platform::EqualsIgnoringAsciiCase(*fs, u"ReFS");
}

DriveSpace FindLargestFixedDrive() {
  DriveSpace best;
  const uint32_t mask = platform::LogicalDriveMask();
  for (char16_t letter = u'C'; letter <= u'Z'; ++letter) {
    // Bit 0 stands for A:, so C: is tested with 1 << 2, which is 4.
    if (!(mask & (1u << (letter - u'A')))) continue;
    const auto drive = platform::FindDrive(letter);
    if (!drive || drive->type != platform::DriveType::kFixed) continue;
    // The write test stands last so that the short-circuit keeps it off drives which the read-only
    // questions already rule out.
    if (!IsNtfsOrRefs(letter) || IsUsbDrive(letter) || !TestDriveWritable(letter)) continue;
    const auto free_bytes = platform::FreeBytesAvailable(letter);
    if (!free_bytes) continue;
    // With 500 free bytes on both D: and E:, the >= lets E: replace D:.
    if (*free_bytes >= best.free_bytes) best = DriveSpace{*free_bytes, letter};
  }
  return best;
}
