// Top-level windows as the installer asks about them. The sandbox machine shows no windows until
// the window layer comes: no window is ever found, and operations on a null window fail.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using WindowHandle = struct WindowObject*;

inline constexpr int kSwShow = 5;
inline constexpr int kSwShowNormal = 1;
inline const WindowHandle kHwndTopmost = reinterpret_cast<WindowHandle>(-1);
inline const WindowHandle kHwndNoTopmost = reinterpret_cast<WindowHandle>(-2);
inline constexpr uint32_t kSwpNoSize = 0x1;
inline constexpr uint32_t kSwpNoMove = 0x2;
inline constexpr uint32_t kSwpShowWindow = 0x200;

// FindWindowW(class, nullptr): a top-level window of the class with any title.
WindowHandle FindWindowByClass(std::u16string_view class_name);
bool ShowWindow(WindowHandle window, int show_command);
WindowHandle GetForegroundWindow();
// The id of the thread that made the window, 0 for none.
uint32_t GetWindowThreadId(WindowHandle window);
bool AttachThreadInput(uint32_t attach, uint32_t attach_to, bool do_attach);
bool SetWindowPos(WindowHandle window, WindowHandle insert_after, uint32_t flags);
bool SetForegroundWindow(WindowHandle window);
// The window that had the focus before, null when none did or the call failed.
WindowHandle SetFocus(WindowHandle window);

}  // namespace platform
