// The install folder from a chosen folder, and its drive tips.
#include "src/wrapper/install_folder_choice.h"

#include <algorithm>

#include "foundation/drive_detection.h"
#include "foundation/logger.h"
#include "foundation/text_convert.h"
#include "platform/file_system.h"
#include "platform/win_path.h"

// Turns the dialog's folder into an install folder and a drive tip, returning early with no folder
// when the dialog was cancelled, the path does not normalize or the folder cannot be created.
FolderChoice ChooseInstallFolder(const std::optional<std::u16string>& chosen, char16_t install_drive,
                                 const std::vector<char16_t>& candidates) {
  FolderChoice choice;
  if (!chosen) return choice;
  const auto path = platform::NormalizeWindowsPath(*chosen);
  if (!path) {
    VLOG("chosen folder \"{}\" is no drive path", WideToUtf8(*chosen));
    return choice;
  }
  if (const uint32_t error = platform::CreateFolders(*path)) {
    VLOG("chosen folder {} is not a usable folder, error {}", WideToUtf8(*path), error);
    return choice;
  }
  choice.letter = (*path)[0];
  // Tested before folder is set, so a refused drive gives a tip and a letter but no folder.
  if (IsUsbDrive(choice.letter) || !IsNtfsOrRefs(choice.letter)) {
    choice.tip = FolderTip::kRemovableDisk;
    return choice;
  }
  choice.folder = platform::JoinWindowsPath(*path, u"Velmora");
  // With install_drive C and D the only candidate, choosing E gives the tip and still E's folder;
  // an install_drive of 0 gives no tip.
  if (install_drive != 0 && choice.letter != install_drive &&
      std::find(candidates.begin(), candidates.end(), choice.letter) == candidates.end())
    choice.tip = FolderTip::kDiskSpeed;
  return choice;
}
