// The single-instance test of the installer over a named mutex.
#pragma once

#include <string_view>

// True when another instance holds or made the mutex ("Global\" + name when global, else the
// name in the session's namespace). Otherwise this process now holds it until it ends.
bool IsInstanceRunning(std::string_view name, bool global);
