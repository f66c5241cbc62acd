// The crash handler that start-up registers as the last vectored exception handler.
#pragma once

#include "platform/vectored_exception.h"

// Logs the fault and lets the search go on, as if it were absent.
long ExceptionHandler(platform::ExceptionPointers* pointers);
