// Shell links (.lnk files): the stand-in of IShellLinkW with IPersistFile. A link is a small UTF-8
// JSON text file (format in docs/shortcuts.md) that tools and tests can read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Format tag of the link file.
inline constexpr char kShellLinkFormat[] = "velmora-shell-link/1";

struct ShellLink {
  std::u16string target;             // Windows path of the program or file the link starts
  std::u16string arguments;          // command-line text passed to the target
  std::u16string working_folder;     // empty: the target's own choice
  std::u16string description;
  std::u16string icon_location;      // file holding the icon; empty: the target's icon
  int32_t icon_index = 0;

  // IPersistFile::Save: writes the link file at the host path (replacing an existing one in one
  // step). 0, or the Win32 error.
  uint32_t Save(const std::filesystem::path& file) const;

  // IPersistFile::Load: empty when the file is missing or is not a link of this format.
  static std::optional<ShellLink> Load(const std::filesystem::path& file);
};

}  // namespace platform
