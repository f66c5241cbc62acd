// The image-disk type: a scan on a detached thread, a registry value between runs.
#include "foundation/image_disk_type.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "foundation/detached_thread.h"
#include "foundation/drive_map.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/ascii_case.h"

namespace {

std::atomic<int32_t> g_image_disk_type{-1};

}  // namespace

void DetectImageDiskType() {
  DriveMap drives;
  drives.ScanDisks(false);
  uint64_t value = 0;
  if (!drives.candidate_letters().empty()) {
    const std::u16string folder = PathManager::Instance().GetKindAppFolder(ProductKind::Image);
    const bool has_root = folder.size() >= 2 && folder[1] == u':';
    if (has_root)
      for (char16_t letter : drives.candidate_letters())
        if (platform::AsciiLower(letter) == platform::AsciiLower(folder[0])) value = 1;
  }
  RegWriteQword(RegRoot::kLocalMachine, PathManager::Instance().GetRegistryKey(ProductKind::Other),
                u"VDIImageDiscType", value);
}

int32_t GetImageDiskType() {
  if (const int32_t known = g_image_disk_type.load(); known != -1) return known;
  // The stored answer is read before this run's detection starts, which would overwrite it: the
  // first answer of a run is always the previous run's.
  const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
  std::optional<int32_t> stored;
  if (HklmQwordExists(key, u"VDIImageDiscType"))
    stored = static_cast<int32_t>(RegReadQword(RegRoot::kLocalMachine, key, u"VDIImageDiscType", 0));
  static std::once_flag detection_started;
  StartDetachedThreadOnce(detection_started, "the image-disk detection", DetectImageDiskType);
  if (!stored) return 0;
  g_image_disk_type = *stored;
  return *stored;
}
