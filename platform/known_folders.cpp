// Where the known folders of the sandbox machine lie.
#include "platform/known_folders.h"

#include <system_error>

#include "platform/machine_profile.h"
#include "platform/unicode.h"
#include "platform/win_path.h"

namespace platform {
namespace {

// Keeps one table from folder identifier to Windows path and uses it both to answer queries and to
// create the matching host folders, so the two cannot drift apart. Queries take the user's name
// from the current machine profile, whereas creation takes it from the profile of the root it is
// given.
std::u16string UserProfile(const std::string& user) { return u"C:\\Users\\" + Utf8ToUtf16(user); }

std::u16string FolderFor(KnownFolder folder, const std::string& user) {
  const std::u16string profile = UserProfile(user);
  switch (folder) {
    case KnownFolder::kWindows: return u"C:\\Windows";
    case KnownFolder::kSystem: return u"C:\\Windows\\System32";
    case KnownFolder::kProgramFiles: return u"C:\\Program Files";
    case KnownFolder::kProgramFilesX86: return u"C:\\Program Files (x86)";
    case KnownFolder::kProgramData: return u"C:\\ProgramData";
    case KnownFolder::kUserProfile: return profile;
    case KnownFolder::kDesktop: return profile + u"\\Desktop";
    case KnownFolder::kCommonDesktop: return u"C:\\Users\\Public\\Desktop";
    case KnownFolder::kRoamingAppData: return profile + u"\\AppData\\Roaming";
    case KnownFolder::kLocalAppData: return profile + u"\\AppData\\Local";
    case KnownFolder::kTemp: return profile + u"\\AppData\\Local\\Temp";
    case KnownFolder::kPrograms: return profile + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    case KnownFolder::kCommonPrograms: return u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    case KnownFolder::kStartup:
      return profile + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
  }
  return u"C:\\";
}

}  // namespace

std::u16string KnownFolderPath(KnownFolder folder) { return FolderFor(folder, UserName()); }

std::u16string TempPath() { return KnownFolderPath(KnownFolder::kTemp) + u"\\"; }

// MachineRoot calls this, by way of its layout step, with its mutex held. Anything here that asked
// for MachineRoot again, such as UserName() without a profile, would lock that mutex a second time
// and hang.
void CreateKnownFolders(const std::filesystem::path& root) {
  const std::string user = UserName(ReadMachineProfile(root));
  // Walks the enumeration by value, so a new folder must stand between kWindows and kStartup to be
  // created.
  for (int f = static_cast<int>(KnownFolder::kWindows); f <= static_cast<int>(KnownFolder::kStartup); ++f) {
    const std::u16string win = FolderFor(static_cast<KnownFolder>(f), user);
    // Built directly from the root: the root's own accessor is busy laying it out.
    std::filesystem::path host = root / "drives" / "C";
    // Drops the three characters of "C:\", so C:\Users\Public\Desktop leaves Users\Public\Desktop,
    // which ends as drives/C/Users/Public/Desktop below the root.
    const std::string rest = Utf16ToUtf8(std::u16string_view(win).substr(3));
    size_t i = 0;
    while (i <= rest.size()) {
      size_t j = rest.find('\\', i);
      if (j == std::string::npos) j = rest.size();
      if (j > i) host /= rest.substr(i, j - i);
      // After the last part j equals the size, so i passes it and the loop ends.
      i = j + 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(host, ec);
  }
}

}  // namespace platform
