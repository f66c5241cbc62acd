// The machine's fixed drives grouped by physical disk, and the scan that finds the solid-state
// disks among them and the roomiest drive on one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class DriveMap {
 public:
  // Maps every fixed drive whose volume can be opened to its physical disk.
  DriveMap();
  ~DriveMap();
  DriveMap(const DriveMap&) = delete;
  DriveMap& operator=(const DriveMap&) = delete;

  // Visits every disk in ascending disk number, appends the letters of each solid-state disk to
  // the candidate letters (they collect across calls) and returns the letter with the most free
  // whole GiB on a solid-state disk (more than 0; with the filter on, only a non-USB NTFS/ReFS
  // drive) with that GiB count, or nothing.
  std::optional<std::pair<char16_t, uint64_t>> ScanDisks(bool filter);

  const std::map<uint32_t, std::vector<char16_t>>& disks() const { return disks_; }
  const std::vector<char16_t>& candidate_letters() const { return candidate_letters_; }

 private:
  std::map<uint32_t, std::vector<char16_t>> disks_;
  std::vector<char16_t> candidate_letters_;
};
