// The stored result of the product's OpenGL demo program "opengl_checker.exe": the first run on
// a machine starts the demo once in the background and reports that no result exists yet.
#pragma once

#include <cstdint>

inline constexpr int32_t kOpenglDemoNoResult = -10240;

// The demo's stored exit code, or -10240 while there is none (the demo is then started).
int32_t GetOpenglDemoResult();
// Runs the demo (only a verified one) from the application folder and stores its exit code;
// 0 without running when the stored result is 0 or the program is missing.
int32_t RunOpenglChecker();
// The background thread's body: RunOpenglChecker once per process.
void OpenglCheckerThreadProc();
