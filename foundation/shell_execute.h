// Starting a program, a document or a URL "through the shell" (ShellExecuteEx with the verb
// "open"), optionally waiting for its exit code, and running a command line to capture its output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Show commands, as Windows numbers them. Windows here have no console to show, so the program
// only passes them on.
inline constexpr uint8_t kSwHide = 0;
inline constexpr uint8_t kSwShowNormal = 1;

// Starts `file` with `parameters` (a Windows command-line text, split by the Windows rules into
// the program's arguments) in `working_folder` (empty: the caller's):
// - a program (".exe", ".com", ".bat", ".cmd") is started directly, never through a shell;
// - a URL runs the "open" command its scheme has under HKEY_CLASSES_ROOT, with the URL as one
//   argument; a document, the command of its file type;
// With `wait`: blocks without limit and returns the exit code (a program killed by a signal never
// gives 0). Without: returns 0 once started. A start that fails returns its Win32 code: 2 missing
// file, 3 missing folder, 5 not runnable, 193 not a program, 267 bad working folder, 1155 no
// program registered for the URL or document.
uint32_t RunShellExecute(std::u16string_view file, std::u16string_view parameters, bool wait,
                         std::u16string_view working_folder, uint8_t show_command);

// Runs the command line (program first; a bare name is searched as Windows searches it) with no
// input and standard output and error together on one pipe, and returns everything it printed,
// NUL bytes dropped. Empty when it cannot be started. There is no time limit.
std::string RunCommandCapture(std::string_view command_line);
