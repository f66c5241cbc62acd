// The kit's clock for timers: the steady clock, or a hand-driven one that the headless back-end
// uses so that tests move time forward themselves.
#pragma once

#include <cstdint>

namespace DuiLib::detail {

// Milliseconds on the kit's clock.
int64_t NowMs();
bool ClockIsManual();
// Switches to the hand-driven clock (starting at 0); once per process, before any timer.
void UseManualClock();
// Moves the hand-driven clock on and wakes every UI thread, so due timers fire.
void AdvanceManualClock(int64_t ms);

}  // namespace DuiLib::detail
