// Running processes of the machine by executable name ("VelmoraStore.exe"), compared without
// regard to case as the process snapshot's names are.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/process.h"

// One handle per running process of that name that could be opened; the handles close themselves.
std::vector<platform::Process> OpenProcessesByName(std::u16string_view exe_name);

// The id of the first running process of that name, 0 when none runs.
uint32_t FindProcessIdByName(std::u16string_view exe_name);
