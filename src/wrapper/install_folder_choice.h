// What a folder chosen with the browse button of the custom card comes to: the install folder it
// gives (the chosen folder with "Velmora" appended), and the tip the window shows about its drive.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class FolderTip {
  kNone,
  // USB, or a file system other than NTFS and ReFS: the folder is not taken.
  kRemovableDisk,
  // Not the preferred (solid-state) drive nor another acceptable one: the folder is taken.
  kDiskSpeed,
};

struct FolderChoice {
  // The new install folder; nothing keeps the one there was.
  std::optional<std::u16string> folder;
  FolderTip tip = FolderTip::kNone;
  // The chosen drive's letter, upper case.
  char16_t letter = 0;
};

// chosen is what the folder dialog gave (nothing: cancelled). A path that is not a folder and
// cannot be made one, with the folders above it, keeps the old folder. install_drive is the
// preferred drive (0: none), candidates the further acceptable ones.
FolderChoice ChooseInstallFolder(const std::optional<std::u16string>& chosen, char16_t install_drive,
                                 const std::vector<char16_t>& candidates);
