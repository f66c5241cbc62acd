// Starting a detached worker thread without letting a failed start end the process: when the
// system has no thread to give, the work is not done, the caller learns it and a line is logged.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

// False, with a log line naming the work, when the thread could not be started.
bool StartDetachedThread(std::string_view what, std::function<void()> body);

// The same at most once per flag; a start that failed leaves the flag for a later call.
void StartDetachedThreadOnce(std::once_flag& flag, std::string_view what, std::function<void()> body);
