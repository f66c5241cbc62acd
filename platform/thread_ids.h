// Operating-system ids of the current process and thread, as Windows' GetCurrent*Id give them.
#pragma once

#include <cstdint>

namespace platform {

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

}  // namespace platform
