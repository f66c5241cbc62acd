// Windows' known folders inside the sandbox machine, as Windows paths.
// They all lie on drive C: under the host user's name (or the user machine.json names).
#pragma once

#include <filesystem>
#include <string>

namespace platform {

enum class KnownFolder {
  kWindows,            // C:\Windows
  kSystem,             // C:\Windows\System32
  kProgramFiles,       // C:\Program Files
  kProgramFilesX86,    // C:\Program Files (x86)
  kProgramData,        // C:\ProgramData
  kUserProfile,        // C:\Users\<user>
  kDesktop,            // C:\Users\<user>\Desktop
  kCommonDesktop,      // C:\Users\Public\Desktop
  kRoamingAppData,     // C:\Users\<user>\AppData\Roaming
  kLocalAppData,       // C:\Users\<user>\AppData\Local
  kTemp,               // C:\Users\<user>\AppData\Local\Temp
  kPrograms,           // the user's Start menu Programs folder
  kCommonPrograms,     // the all-users Start menu Programs folder
  kStartup,            // the user's Start menu Startup folder
};

// The folder's Windows path, without a trailing backslash.
std::u16string KnownFolderPath(KnownFolder folder);

// What GetTempPath answers: the temporary folder with its trailing backslash.
std::u16string TempPath();

// Creates every known folder below a freshly laid-out machine root.
void CreateKnownFolders(const std::filesystem::path& root);

}  // namespace platform
