// Program lookup in the sandbox machine's folders.
#include "foundation/program_search.h"

#include <string>
#include <vector>

#include "foundation/module_info.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"

namespace {

// Resolves a program name to a host path in one of two ways. A name with a folder part is only
// mapped, without a look at the disk, so a result there does not prove that the file exists. A
// bare name is tried in one folder after another, and the first existing file wins.
bool HasFolderPart(std::u16string_view name) {
  return name.find_first_of(u"\\/:") != std::u16string_view::npos;
}

// Any dot counts: "tool.v2" is searched as it stands, while "tool" becomes "tool.exe".
bool HasExtension(std::u16string_view name) { return name.find(u'.') != std::u16string_view::npos; }

}  // namespace

std::optional<std::filesystem::path> FindProgram(std::u16string_view program, std::u16string_view working_folder) {
  if (program.empty()) return std::nullopt;
  if (HasFolderPart(program)) {
    const bool absolute = program.size() >= 3 && program[1] == u':';
    if (absolute || working_folder.empty()) return platform::ToHostPath(program);
    return platform::ToHostPath(platform::JoinWindowsPath(working_folder, program));
  }
  std::u16string name(program);
  if (!HasExtension(name)) name += u".exe";
  std::vector<std::u16string> folders;
  // The order of the pushes is the search priority, so a program in the working folder hides one
  // of the same name in the system folders.
  if (!working_folder.empty()) folders.emplace_back(working_folder);
  if (std::u16string own = GetCurrentModuleDir(); !own.empty()) folders.push_back(std::move(own));
  folders.push_back(platform::KnownFolderPath(platform::KnownFolder::kSystem));
  folders.push_back(platform::KnownFolderPath(platform::KnownFolder::kWindows));
  for (const std::u16string& folder : folders) {
    const std::u16string candidate = platform::JoinWindowsPath(folder, name);
    if (platform::IsFile(candidate)) return platform::ToHostPath(candidate);
  }
  return std::nullopt;
}
