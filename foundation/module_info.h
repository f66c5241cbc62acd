// The program's own file as Windows paths: its module folder and its executable's name, and the
// folder helper the paths manager builds on.
#pragma once

#include <string>
#include <string_view>

// The folder (no trailing backslash) of the module that holds this code; empty on failure.
std::u16string GetCurrentModuleDir();

// The file name, without folder, of the program's own executable ("VelmoraInstaller.exe").
std::u16string GetOwnExeName();

// True when the path exists (as anything) or could be made, with all missing parents.
bool EnsureDirectory(std::u16string_view path);
