// No windows yet: every lookup finds none.
#include "platform/window.h"

namespace platform {

// Answers window calls without any window system: lookups give null or 0, and showing, placing or
// raising a window merely reports whether the handle was non-null, changing nothing.
WindowHandle FindWindowByClass(std::u16string_view) { return nullptr; }
bool ShowWindow(WindowHandle window, int) { return window != nullptr; }
WindowHandle GetForegroundWindow() { return nullptr; }
uint32_t GetWindowThreadId(WindowHandle) { return 0; }
bool AttachThreadInput(uint32_t, uint32_t, bool) { return false; }
bool SetWindowPos(WindowHandle window, WindowHandle, uint32_t) { return window != nullptr; }
bool SetForegroundWindow(WindowHandle window) { return window != nullptr; }
WindowHandle SetFocus(WindowHandle) { return nullptr; }

}  // namespace platform
