// The UI thread's message loop.
#include "platform/duilib/message_loop.h"

#include <climits>

#include "platform/duilib/autopilot.h"
#include "platform/duilib/backend.h"
#include "platform/duilib/ui_clock.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/duilib/window_registry.h"

namespace DuiLib::detail {

// Drives the windows of one UI thread. RunMessageLoop handles one queued message at a time, then
// due timers, and paints only when neither is left, so a burst of changes can end in a single
// frame. Messages and timers carry a window handle that is looked up just before use, so those for
// a window that is gone are dropped. The loop asks keep_running before each step and again before
// it blocks.
void DispatchQueuedMessage(const QueuedMessage& message) {
  if (message.task) {
    // A task of a window that is gone is dropped with it.
    if (WindowRegistry::Get().Local(message.hwnd)) message.task();
    return;
  }
  if (WindowImplBase* window = WindowRegistry::Get().Local(message.hwnd))
    window->HandleMessage(message.message, message.wparam, message.lparam);
}

void PaintChangedWindows() {
  Backend* backend = TheBackend();
  if (!backend) return;
  auto& registry = WindowRegistry::Get();
  for (const HWND hwnd : registry.OfThisThread()) {
    WindowImplBase* window = registry.Local(hwnd);
    const auto record = registry.Find(hwnd);
    if (!window || !record || !record->visible) continue;
    CPaintManagerUI& pm = window->GetPaintManager();
    // A window that has never been painted is rendered even when nothing marked it invalid.
    if (!pm.IsInvalid() && record->painted) continue;
    cairo_surface_t* frame = pm.Render(!record->enabled);
    // Comes after rendering, so the window first appears when its frame is ready.
    if (!record->painted) backend->Show(hwnd, true);
    backend->Present(hwnd, frame);
    registry.Update(hwnd, [](WindowRecord& r) { r.painted = true; });
  }
}

bool FireDueTimers() {
  // The due timers are collected before any handler runs, so handlers can set or kill timers
  // without disturbing this iteration.
  const auto due = MessageQueue::Current()->TakeDue(NowMs());
  for (const DueTimer& t : due)
    if (WindowImplBase* window = WindowRegistry::Get().Local(t.hwnd))
      window->HandleMessage(WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.control));
  return !due.empty();
}

void RunMessageLoop(const std::function<bool()>& keep_running) {
  const std::shared_ptr<MessageQueue>& queue = MessageQueue::Current();
  Backend* backend = TheBackend();
  while (keep_running()) {
    if (backend) backend->Pump();
    if (auto message = queue->Pop()) {
      DispatchQueuedMessage(*message);
      continue;
    }
    if (FireDueTimers()) continue;
    PaintChangedWindows();
    RunAutopilot();
    // Painting or the autopilot may have ended the loop's purpose; without this check it could
    // block in Wait first.
    if (!keep_running()) break;
    if (backend && backend->HasPendingEvents()) continue;
    // A negative timeout waits without limit. That holds when no timer is set, and also with a
    // manual clock, where passing real time makes no timer due. Longer waits are cut to INT_MAX
    // because poll takes an int.
    int timeout = -1;
    if (!ClockIsManual())
      if (const auto until = queue->UntilNextDue(NowMs())) timeout = static_cast<int>(std::min<int64_t>(*until, INT_MAX));
    queue->Wait(timeout, backend ? backend->EventFd() : -1);
  }
}

}  // namespace DuiLib::detail
