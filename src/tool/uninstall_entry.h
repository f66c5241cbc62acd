// The product's entry in Windows' list of installed programs (the Uninstall key under
// HKEY_LOCAL_MACHINE), written after a successful install.
#pragma once

#include <string>
#include <string_view>

// The entry's display texts and its uninstall command under "...\Uninstall\<name>". Every value
// is attempted; true only when all five were written.
bool WriteUninstallEntry(std::u16string_view name, std::u16string_view uninstall_command, std::u16string_view icon,
                         std::u16string_view display_name, std::u16string_view display_version,
                         std::u16string_view publisher);

// The product's own entry "Velmora": Uninstall.exe of the application folder as icon and
// command, the family's display name, the installed version and the maker.
bool WriteProductUninstallEntry();

// A program path as a command text: in double quotes when it holds a blank, so that Windows
// does not run "C:\Program" with the rest as arguments.
std::u16string CommandForProgram(std::u16string_view program_path);
