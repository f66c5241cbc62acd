// The message loop of a UI thread: native events, posted messages, due timers, painting of the
// windows that changed, then a wait. Modal loops nest; each runs every window of its thread.
#pragma once

#include <functional>

#include "platform/duilib/message_queue.h"

namespace DuiLib::detail {

// Runs until keep_running answers false (asked after every step).
void RunMessageLoop(const std::function<bool()>& keep_running);
// Hands one message to its window (or runs its task), on the window's thread.
void DispatchQueuedMessage(const QueuedMessage& message);
// Sends WM_TIMER for every timer of the calling thread that is due; false when none was.
bool FireDueTimers();
// Paints every visible window of the calling thread that changed.
void PaintChangedWindows();

}  // namespace DuiLib::detail
