// The system's window calls over the kit's windows, and over other processes' windows on the
// display.
#include <atomic>

#include "platform/duilib/backend.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/duilib/window_registry.h"
#include "platform/window.h"

namespace platform {
namespace {

using DuiLib::detail::WindowRegistry;

// Carries out window calls on handles that the registry resolves to the process's own windows or
// to foreign ones. Own windows are reached by posting a message or task to their thread, so the
// call does not wait for the effect; foreign ones are found and shown through the display backend.
// The foreground window is just the handle remembered here, not one asked of the display.
std::atomic<WindowHandle> g_foreground{nullptr};

}  // namespace

WindowHandle FindWindowByClass(std::u16string_view class_name) {
  if (const WindowHandle own = WindowRegistry::Get().FindByClass(class_name); own) {
    // A foreign record left by an earlier search does not count as found; the display is asked
    // again.
    if (!WindowRegistry::Get().Find(own)->foreign_id) return own;
  }
  DuiLib::detail::Backend* backend = DuiLib::detail::TheBackend();
  if (!backend) return nullptr;
  if (const auto id = backend->FindForeign(class_name))
    return WindowRegistry::Get().AddForeign(std::u16string(class_name), *id);
  return nullptr;
}

bool ShowWindow(WindowHandle window, int show_command) {
  const auto record = WindowRegistry::Get().Find(window);
  if (!record || !record->alive) return false;
  if (record->foreign_id) {
    DuiLib::detail::Backend* backend = DuiLib::detail::TheBackend();
    // A foreign window can only be shown; a request to hide it returns false.
    return show_command != kSwHide && backend && backend->ShowForeign(record->foreign_id);
  }
  DuiLib::detail::QueuedMessage m;
  m.task = [window, show_command] {
    // Looked up by handle when the task runs, since the window may have closed in the meantime.
    if (DuiLib::WindowImplBase* w = WindowRegistry::Get().Local(window)) w->ShowWindow(show_command != kSwHide);
  };
  return WindowRegistry::Get().Post(window, std::move(m));
}

bool IsWindow(WindowHandle window) { return WindowRegistry::Get().IsAlive(window); }

bool PostMessageW(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  DuiLib::detail::QueuedMessage m;
  m.message = message;
  m.wparam = wparam;
  m.lparam = lparam;
  return WindowRegistry::Get().Post(window, std::move(m));
}

WindowHandle GetForegroundWindow() {
  const WindowHandle w = g_foreground.load();
  // The remembered handle can outlast its window, so it is checked on each read.
  return IsWindow(w) ? w : nullptr;
}

uint32_t GetWindowThreadId(WindowHandle window) {
  const auto record = WindowRegistry::Get().Find(window);
  return record && record->alive ? record->thread_id : 0;
}

// Every window of the process reads one input queue here; attaching has nothing to join.
bool AttachThreadInput(uint32_t attach, uint32_t attach_to, bool) { return attach != 0 && attach_to != 0; }

bool SetWindowPos(WindowHandle window, WindowHandle, uint32_t flags) {
  if (!IsWindow(window)) return false;
  // Only the show flag has an effect; any other request on a live window just succeeds.
  return (flags & kSwpShowWindow) ? ShowWindow(window, kSwShow) : true;
}

bool SetForegroundWindow(WindowHandle window) {
  if (!IsWindow(window)) return false;
  g_foreground = window;
  return ShowWindow(window, kSwShow);
}

WindowHandle SetFocus(WindowHandle window) {
  if (!IsWindow(window)) return nullptr;
  // Focus and foreground share one handle, so this returns the window last set by either call.
  return g_foreground.exchange(window);
}

}  // namespace platform
