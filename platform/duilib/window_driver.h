// Driving the kit's windows from another thread, as a person or a tool would: wait for a window
// to come up, click a control by its name (at its centre, hit-tested like a real click), read the
// control tree as JSON, save a window or the whole screen as PNG, move the headless clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/duilib/ui_defs.h"

namespace DuiLib {
class WindowImplBase;
}

namespace DuiLib::driver {

// The headless back-end with the hand-driven clock, for this process, before the first window.
void UseHeadless();
// Moves the hand-driven clock on and returns once every window's thread has fired its timers
// that became due (a timer's handler that opens a modal box holds it up until the box goes).
void AdvanceClock(int64_t ms);

// Blocks until a window of the class is visible and painted.
HWND WaitForWindow(std::u16string_view class_name);
// Blocks until the window is gone.
void WaitUntilGone(HWND hwnd);
// Runs fn on the window's thread and waits for it; false when the window went first.
bool RunOnWindowThread(HWND hwnd, const std::function<void(WindowImplBase&)>& fn);
// Waits until everything posted to the window before this call has been handled.
bool Sync(HWND hwnd);

// Presses and releases the mouse at the centre of the named control, which must be shown; the
// window's own hit test decides what gets the click. The point used, in client coordinates.
std::optional<std::pair<int, int>> Click(HWND hwnd, std::u16string_view control_name);
// The window and its control tree: {"class", "title", "rect", "visible", "enabled", "root"}.
std::string DumpTree(HWND hwnd);
bool SaveWindowPng(HWND hwnd, const std::filesystem::path& file);
// The screen as a person sees it (on the headless back-end: every visible window on a desktop).
bool SaveScreenPng(const std::filesystem::path& file);

}  // namespace DuiLib::driver
