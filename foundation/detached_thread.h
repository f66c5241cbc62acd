// Starting a detached worker thread without letting a failed start end the process: when the
// system has no thread to give, the work is not done, the caller learns it and a line is logged.
#pragma once

#include <functional>
#include <string_view>

// False, with a log line naming the work, when the thread could not be started.
bool StartDetachedThread(std::string_view what, std::function<void()> body);
