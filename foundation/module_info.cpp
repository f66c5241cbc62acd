// Module and folder helpers over the platform's module paths and path mapping.
#include "foundation/module_info.h"

#include "platform/file_system.h"
#include "platform/module_path.h"
#include "foundation/text_convert.h"
#include "platform/win_path.h"

// Turns the program's own module paths into UTF-16 text and makes folders on request. The module
// is found by this function's own address, so the answer follows the module that this code is
// linked into.
std::u16string GetCurrentModuleDir() {
  const auto module = platform::ModulePathOf(reinterpret_cast<const void*>(&GetCurrentModuleDir));
  if (!module || !module->has_parent_path()) return {};
  return platform::ToWindowsPath(module->parent_path());
}

std::u16string GetOwnExeName() {
  const auto exe = platform::OwnExecutablePath();
  if (!exe) return {};
  return Utf8ToWide(exe->filename().string());
}

bool EnsureDirectory(std::u16string_view path) {
  if (platform::PathExists(path)) return true;
  platform::EnsureFolder(path);
  // Existence decides the result, whatever EnsureFolder reports, so a folder made by someone else
  // in the meantime also counts.
  return platform::PathExists(path);
}
