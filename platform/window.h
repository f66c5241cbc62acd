// Top-level windows as the installer asks about them: the kit's own windows (platform/duilib) and,
// on a display, the windows of other processes, found by their class name.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// An opaque handle, never reused within a process; a handle of a window that is gone stays
// invalid for good.
using WindowHandle = struct WindowObject*;

inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShow = 5;
inline const WindowHandle kHwndTopmost = reinterpret_cast<WindowHandle>(-1);
inline const WindowHandle kHwndNoTopmost = reinterpret_cast<WindowHandle>(-2);
inline constexpr uint32_t kSwpNoSize = 0x1;
inline constexpr uint32_t kSwpNoMove = 0x2;
inline constexpr uint32_t kSwpShowWindow = 0x200;

// FindWindowW(class, nullptr): a top-level window of the class with any title, this process's
// first, then another process's on the display; null when there is none.
WindowHandle FindWindowByClass(std::u16string_view class_name);
bool ShowWindow(WindowHandle window, int show_command);
bool IsWindow(WindowHandle window);
// PostMessageW: queues the message for the thread that made the window and returns at once;
// false when the window is gone (the sender then still owns whatever wparam points to).
bool PostMessageW(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
WindowHandle GetForegroundWindow();
// The id of the thread that made the window, 0 for none.
uint32_t GetWindowThreadId(WindowHandle window);
bool AttachThreadInput(uint32_t attach, uint32_t attach_to, bool do_attach);
bool SetWindowPos(WindowHandle window, WindowHandle insert_after, uint32_t flags);
bool SetForegroundWindow(WindowHandle window);
// The window that had the focus before, null when none did or the call failed.
WindowHandle SetFocus(WindowHandle window);

}  // namespace platform
