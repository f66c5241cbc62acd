// The crash handler that start-up registers as the last vectored exception handler: one line in
// the installer's log for every fatal fault, after which the fault ends the process as before.
#pragma once

#include "platform/vectored_exception.h"

// Logs "Crash!!!, exception code: C, exception address: 0xA" and lets the search go on, as if it
// were absent. It runs inside the fault's signal handler, so it writes the line itself with
// async-signal-safe calls, in the log's own line format, straight to the log file.
long ExceptionHandler(platform::ExceptionPointers* pointers);

// Opens the log file for the handler (the log must be started) and registers the handler after
// the others.
void InstallCrashHandler();
