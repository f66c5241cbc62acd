// Disk map and solid-state scan over the platform's drive and disk facts.
#include "foundation/drive_map.h"

#include "foundation/drive_detection.h"
#include "platform/drives.h"

namespace {

// A disk counts as solid-state unless a query that answers shows it rotating.
bool IsSolidState(const platform::DiskQueries& q) {
  bool solid = true;
  // A TRIM answer sets the verdict either way, while the two tests below can only turn it to
  // false. With TRIM on and a rotation rate of 7200, the disk ends as not solid-state.
  if (q.trim_enabled) solid = *q.trim_enabled;
  if (q.incurs_seek_penalty && *q.incurs_seek_penalty) solid = false;
  if (q.rotation_rate && *q.rotation_rate >= 2) solid = false;
  return solid;
}

}  // namespace

// Takes the drive list once, so a drive that appears later is not in the map. The loop runs from A
// to Z, which leaves each disk's letters in alphabetical order.
DriveMap::DriveMap() {
  const uint32_t mask = platform::LogicalDriveMask();
  if (mask == 0) return;
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    if (!(mask & (1u << (letter - u'A')))) continue;
    const auto drive = platform::FindDrive(letter);
    if (!drive || drive->type != platform::DriveType::kFixed || !drive->volume_access) continue;
    disks_[drive->disk_number].push_back(letter);
  }
}

DriveMap::~DriveMap() = default;

std::optional<std::pair<char16_t, uint64_t>> DriveMap::ScanDisks(bool filter) {
  std::optional<std::pair<char16_t, uint64_t>> result;
  uint64_t result_gib = 0;
  for (const auto& [number, letters] : disks_) {
    const auto queries = platform::QueryPhysicalDisk(number);
    if (!queries || !IsSolidState(*queries)) continue;
    // Collected before free space and the filter are looked at, so letters enter the list even
    // when their disk cannot win. DetectImageDiskType uses this list and ignores the returned
    // pair.
    candidate_letters_.insert(candidate_letters_.end(), letters.begin(), letters.end());
    std::optional<char16_t> roomiest;
    uint64_t roomiest_gib = 0;
    for (char16_t letter : letters) {
      const auto free_bytes = platform::FreeBytesAvailable(letter);
      if (!free_bytes) continue;
      // The shift drops the fraction, so 1.9 GiB counts as 1 and anything below 1 GiB as 0.
      const uint64_t gib = *free_bytes >> 30;
      // The first letter with a readable size is taken even at 0 GiB; after that only a strictly
      // larger count wins, so a tie keeps the earlier letter.
      if (!roomiest || gib > roomiest_gib) {
        roomiest = letter;
        roomiest_gib = gib;
      }
    }
    // Because result_gib starts at 0, a disk without one whole free GiB cannot win, and a tie
    // stays with the lower disk number.
    if (!roomiest || roomiest_gib <= result_gib) continue;
    if (filter && (IsUsbDrive(*roomiest) || !IsNtfsOrRefs(*roomiest))) continue;
    result = std::make_pair(*roomiest, roomiest_gib);
    result_gib = roomiest_gib;
  }
  return result;
}
