// Shortcuts of the installed product: a shell link written into the user's desktop or the
// all-users Start menu Programs folder.
#pragma once

#include <string>

struct ShellLinkInfo {
  std::u16string target_path;
  // The link's bare file name ("Velmora.lnk"); the create functions replace it by the full path in
  // their folder. A name with a folder part, a drive or "." / ".." is refused.
  std::u16string link_path;
  std::u16string arguments;
  std::u16string description;
  std::u16string icon_location;

  // Writes the link at link_path (a full Windows path); true when the file was saved.
  bool Save() const;
};

// Write the link into the current user's desktop (made when missing) or into the all-users Start
// menu Programs folder (which must exist). A link of that name is replaced. With only_replace and
// no existing link, nothing is made and the result is true. False for a name that is not a bare
// file name, which leaves everything untouched.
bool CreateDesktopShortcut(ShellLinkInfo& info, bool only_replace);
bool CreateStartMenuShortcut(ShellLinkInfo& info, bool only_replace);
