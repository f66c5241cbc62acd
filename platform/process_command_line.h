// The running process's own command line: the narrow arguments the run-time library hands to
// the program, and the one text GetCommandLineA gives for them.
#pragma once

#include <string>
#include <vector>

namespace platform {

// argv of this process, argv[0] included (read from the kernel, so it works before main).
std::vector<std::string> ProcessArguments();

// The arguments joined into one command-line text, each quoted by the Windows rules when it is
// empty or holds a blank, a tab or a quote.
std::string ProcessCommandLineText();

}  // namespace platform
