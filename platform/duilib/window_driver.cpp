// Driving windows from outside their thread.
#include "platform/duilib/window_driver.h"

#include <future>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/duilib/backend.h"
#include "platform/duilib/message_loop.h"
#include "platform/duilib/ui_clock.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/duilib/window_registry.h"
#include "platform/unicode.h"

namespace DuiLib::driver {

using detail::WindowRegistry;

void UseHeadless() { detail::UseHeadlessBackend(); }

// The loop visits window handles but the work is per thread, so a set of thread ids decides which
// window's queue carries the call.
void AdvanceClock(int64_t ms) {
  detail::AdvanceManualClock(ms);
  // Each UI thread fires what became due before this returns.
  std::set<uint32_t> threads;
  for (const HWND hwnd : WindowRegistry::Get().All()) {
    const auto record = WindowRegistry::Get().Find(hwnd);
    // insert reports true for the first window of a thread only, so a thread with three windows
    // runs FireDueTimers once, not three times.
    if (record && threads.insert(record->thread_id).second)
      RunOnWindowThread(hwnd, [](WindowImplBase&) { detail::FireDueTimers(); });
  }
}

HWND WaitForWindow(std::u16string_view class_name) { return WindowRegistry::Get().WaitFor(class_name); }

void WaitUntilGone(HWND hwnd) { WindowRegistry::Get().WaitGone(hwnd); }

// On the window's own thread fn runs directly: queuing it there and then waiting would block the
// very thread that has to run it. From another thread the call is queued as a task and the caller
// sleeps on a future, so fn may capture the caller's locals by reference.
bool RunOnWindowThread(HWND hwnd, const std::function<void(WindowImplBase&)>& fn) {
  if (WindowImplBase* window = WindowRegistry::Get().Local(hwnd)) {
    fn(*window);
    return true;
  }
  // The task holds the only promise: a window that goes with the task still queued destroys it,
  // and the wait below ends with the broken promise.
  std::promise<void> promise;
  std::future<void> finished = promise.get_future();
  detail::QueuedMessage m;
  // The promise sits behind a shared_ptr because a promise can't be copied, and a lambda holding
  // one directly couldn't be either.
  m.task = [hwnd, fn, done = std::make_shared<std::promise<void>>(std::move(promise))] {
    if (WindowImplBase* window = WindowRegistry::Get().Local(hwnd)) fn(*window);
    done->set_value();
  };
  // A refused post means the window is already gone, so there is nothing to wait for.
  if (!WindowRegistry::Get().Post(hwnd, std::move(m))) return false;
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;  // the window went with the task still queued
  }
}

bool Sync(HWND hwnd) {
  return RunOnWindowThread(hwnd, [](WindowImplBase&) {});
}

// Works in two steps: the point is computed on the window's thread, then three messages are
// posted. It returns once they are queued, not handled; call Sync before looking at the effect.
std::optional<std::pair<int, int>> Click(HWND hwnd, std::u16string_view control_name) {
  std::optional<std::pair<int, int>> point;
  RunOnWindowThread(hwnd, [&](WindowImplBase& window) {
    CPaintManagerUI& pm = window.GetPaintManager();
    // Positions may be out of date after a change to the tree, so the layout is brought up to date
    // before GetPos is read.
    pm.UpdateLayout();
    CControlUI* control = pm.FindControl(control_name);
    if (!control || !control->IsShownOnScreen()) return;
    const RECT& r = control->GetPos();
    // A control spanning 10 to 50 across and 20 to 41 down gives (30, 30), as integer division
    // drops the half.
    point = std::make_pair((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  });
  if (!point) return std::nullopt;
  const LPARAM at = MakePointParam(point->first, point->second);
  for (const UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}) {
    detail::QueuedMessage m;
    m.message = message;
    m.lparam = at;
    if (!WindowRegistry::Get().Post(hwnd, std::move(m))) return std::nullopt;
  }
  return point;
}

// The text stays empty when the window goes before the task runs.
std::string DumpTree(HWND hwnd) {
  std::string text;
  RunOnWindowThread(hwnd, [&](WindowImplBase& window) {
    const auto record = WindowRegistry::Get().Find(hwnd);
    CPaintManagerUI& pm = window.GetPaintManager();
    pm.UpdateLayout();
    const RECT r = window.GetWindowRect();
    nlohmann::json out = {{"class", platform::Utf16ToUtf8(window.GetWindowClassName())},
                          {"rect", {r.left, r.top, r.width(), r.height()}},
                          {"client", {pm.GetClientSize().cx, pm.GetClientSize().cy}},
                          {"visible", record && record->visible},
                          {"enabled", record && record->enabled}};
    if (pm.GetRoot()) pm.GetRoot()->DumpState(out["root"]);
    text = out.dump(1);
  });
  return text;
}

bool SaveWindowPng(HWND hwnd, const std::filesystem::path& file) {
  bool written = false;
  RunOnWindowThread(hwnd, [&](WindowImplBase& window) {
    const auto record = WindowRegistry::Get().Find(hwnd);
    // A window disabled by ShowModal is rendered with true, any other with false.
    cairo_surface_t* frame = window.GetPaintManager().Render(record && !record->enabled);
    written = cairo_surface_write_to_png(frame, file.c_str()) == CAIRO_STATUS_SUCCESS;
  });
  return written;
}

bool SaveScreenPng(const std::filesystem::path& file) {
  detail::Backend* backend = detail::TheBackend();
  if (!backend) return false;
  cairo_surface_t* screen = backend->CaptureScreen();
  if (!screen) return false;
  const bool written = cairo_surface_write_to_png(screen, file.c_str()) == CAIRO_STATUS_SUCCESS;
  // The captured surface belongs to this function, so it is released whether or not the write
  // succeeded.
  cairo_surface_destroy(screen);
  return written;
}

}  // namespace DuiLib::driver
