// The kit's window base.
#include "platform/duilib/window_impl_base.h"

#include <variant>

#include "platform/duilib/backend.h"
#include "platform/duilib/dialog_builder.h"
#include "platform/duilib/image_cache.h"
#include "platform/duilib/message_loop.h"
#include "platform/duilib/skin_archive.h"
#include "platform/duilib/window_registry.h"
#include "platform/unicode.h"

namespace DuiLib {
namespace {

using detail::WindowRegistry;

// Centres by halving the spare room: a 400 by 300 window in a 1920 by 1080 area at the origin
// lands at (760, 390). A window larger than the area gets a negative offset and sticks out equally
// on both sides.
RECT CentredIn(const RECT& area, SIZE size) {
  const int x = area.left + (area.width() - size.cx) / 2;
  const int y = area.top + (area.height() - size.cy) / 2;
  return RECT{x, y, x + size.cx, y + size.cy};
}

}  // namespace

WindowImplBase::WindowImplBase() = default;

// The derived part of the object is already destroyed here, so the virtual calls that
// DestroyWindow makes reach this class's versions, not the overrides.
WindowImplBase::~WindowImplBase() {
  const HWND hwnd = hwnd_.load();
  if (!hwnd || !WindowRegistry::Get().IsAlive(hwnd)) return;
  if (WindowRegistry::Get().Local(hwnd)) {
    DestroyWindow(0);
    return;
  }
  // On a thread that doesn't own the window only the handle and the native window are taken down.
  // The messages Kill returns are dropped at once, which also ends a RunOnWindowThread call
  // waiting on one of them.
  WindowRegistry::Get().Kill(hwnd);
  if (detail::Backend* backend = detail::TheBackend()) backend->Destroy(hwnd);
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

// HandleCustomMessage gets the first look, and its result is returned only if it sets handled.
// What is left goes through the switch, where unknown messages give 0.
LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  BOOL handled = FALSE;
  const LRESULT custom = HandleCustomMessage(message, wparam, lparam, handled);
  if (handled) return custom;
  const HWND hwnd = hwnd_.load();
  switch (message) {
    case WM_CLOSE: {
      // Starts as TRUE, so an OnClose override that leaves bHandled alone keeps the window;
      // closing takes an explicit FALSE, as the base version gives.
      BOOL keep = TRUE;
      const LRESULT r = OnClose(message, wparam, lparam, keep);
      // wparam carries the dialog result: Close(IDCANCEL) posts 2, which ends up in result_ and is
      // what ShowModal returns. The value returned below is a local, so no member is read after
      // the window is destroyed.
      if (!keep) DestroyWindow(static_cast<UINT>(wparam));
      return r;
    }
    case WM_PAINT:
      pm_.Invalidate();
      return 0;
    case WM_TIMER:
      // A timer message names its control by pointer in lparam and its timer id in wparam.
      pm_.OnTimer(reinterpret_cast<const void*>(lparam), static_cast<UINT>(wparam));
      return 0;
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      const auto record = WindowRegistry::Get().Find(hwnd);
      if (!record || !record->enabled) return 0;  // a modal box is over it
      bool caption_press = false;
      pm_.HandleInput(message, wparam, lparam, caption_press);
      // HandleInput reports a press on the caption through this flag; the back-end then drags the
      // window.
      if (caption_press)
        if (detail::Backend* backend = detail::TheBackend()) backend->BeginMove(hwnd);
      return 0;
    }
    case WM_SYSCOMMAND:
      if (wparam == SC_MINIMIZE)
        if (detail::Backend* backend = detail::TheBackend()) backend->Minimize(hwnd);
      return 0;
    default:
      return 0;
  }
}

// Checks what can fail first (display, skin file, layout) before a handle is registered, so those
// early returns have nothing to undo. A call on an object that already has a handle returns that
// handle and changes nothing.
HWND WindowImplBase::Create(HWND parent, std::u16string_view title, uint32_t style, uint32_t, int x, int y, int cx,
                            int cy) {
  if (hwnd_.load()) return hwnd_.load();
  detail::Backend* backend = detail::TheBackend();
  if (!backend) {
    create_error_ = "no display to show the window on";
    return nullptr;
  }
  const std::string skin_file = platform::Utf16ToUtf8(GetSkinFile());
  const auto xml = ReadSkinFile(skin_file);
  if (!xml) {
    create_error_ = "layout \"" + skin_file + "\" is not in the skin";
    return nullptr;
  }
  // BuildLayout returns either an error text or the finished layout, told apart by the variant's
  // type.
  auto built = BuildLayout(*xml);
  if (auto* error = std::get_if<std::string>(&built)) {
    create_error_ = "layout \"" + skin_file + "\": " + *error;
    return nullptr;
  }
  BuiltLayout& layout = std::get<BuiltLayout>(built);
  // Both cx and cy must be positive to count; 400 by 0 still takes the layout's size.
  const SIZE size = cx > 0 && cy > 0 ? SIZE{cx, cy} : layout.attributes.size;
  const HWND owner = parent && WindowRegistry::Get().IsAlive(parent) ? parent : nullptr;
  // One default coordinate is enough to centre the window on both axes; the other is then ignored.
  const RECT rect = x == CW_USEDEFAULT || y == CW_USEDEFAULT ? CentredIn(backend->WorkArea(), size)
                                                             : RECT{x, y, x + size.cx, y + size.cy};

  // The back-end files its native window under this handle, so the handle is registered first and
  // killed again if the native window can't be made.
  const HWND hwnd = WindowRegistry::Get().Add(GetWindowClassName(), this, owner);
  detail::NativeWindowParams params{GetWindowClassName(), std::u16string(title), rect, owner,
                                layout.attributes.round_corner.cx};
  if (!backend->Create(hwnd, params)) {
    WindowRegistry::Get().Kill(hwnd);
    create_error_ = "the display refused the window";
    return nullptr;
  }
  title_ = title;
  rect_ = rect;
  // Set before InitWindow so that an override can already post messages, resize or look up
  // controls.
  hwnd_ = hwnd;
  pm_.Init(hwnd);
  pm_.AttachDialog(std::move(layout.root), std::move(layout.fonts), std::move(layout.default_font),
                   layout.attributes);
  pm_.SetClientSize(size);
  pm_.AddNotifier(this);
  InitWindow();
  // Showing comes after InitWindow, so the first frame contains whatever that set up.
  if (style & WS_VISIBLE) ShowWindow(true);
  return hwnd;
}

RECT WindowImplBase::GetWindowRect() const { return rect_; }

// Centres over the owner when that is alive and visible, otherwise in the work area. The owner's
// place is asked of the back-end, since its own rect_ doesn't follow a drag.
void WindowImplBase::CenterWindow() {
  const HWND hwnd = hwnd_.load();
  detail::Backend* backend = detail::TheBackend();
  if (!backend || !WindowRegistry::Get().Local(hwnd)) return;
  RECT area = backend->WorkArea();
  const auto record = WindowRegistry::Get().Find(hwnd);
  if (record && record->owner) {
    const auto owner = WindowRegistry::Get().Find(record->owner);
    if (owner && owner->alive && owner->visible) area = backend->Placement(record->owner);
  }
  rect_ = CentredIn(area, SIZE{rect_.width(), rect_.height()});
  backend->Move(hwnd, rect_);
}

// Runs a nested message loop until the registry reports the handle dead. The object has to outlive
// that loop, as result_ is read afterwards.
UINT WindowImplBase::ShowModal() {
  const HWND hwnd = hwnd_.load();
  auto& registry = WindowRegistry::Get();
  if (!registry.Local(hwnd)) return 0;
  const HWND owner = registry.Find(hwnd)->owner;
  const auto enable_owner = [&](bool enabled) {
    if (!owner) return;
    // Update skips a dead owner, so re-enabling after the owner itself went does nothing.
    registry.Update(owner, [enabled](detail::WindowRecord& r) { r.enabled = enabled; });
    if (WindowImplBase* w = registry.Local(owner)) w->pm_.Invalidate();  // dimmed under the box
  };
  enable_owner(false);
  ShowWindow(true);
  detail::RunMessageLoop([&] { return registry.IsAlive(hwnd); });
  enable_owner(true);
  return result_;
}

void WindowImplBase::Close(UINT result) { PostMessage(WM_CLOSE, result, 0); }

void WindowImplBase::ShowWindow(bool show, bool) {
  const HWND hwnd = hwnd_.load();
  if (!hwnd) return;
  if (!WindowRegistry::Get().Local(hwnd)) {
    detail::QueuedMessage m;
    // The task holds a bare this. Kill takes queued tasks out together with the window, so it
    // doesn't wait in the queue for an object that is gone.
    m.task = [this, show] { ShowWindow(show); };
    WindowRegistry::Get().Post(hwnd, std::move(m));
    return;
  }
  // A window appears with its first frame (the message loop maps it then), never unpainted.
  WindowRegistry::Get().Update(hwnd, [show](detail::WindowRecord& r) {
    r.visible = show;
    // Clearing painted makes WaitFor wait for a new frame when the window is shown again, rather
    // than accept the one from before it was hidden.
    if (!show) r.painted = false;
  });
  if (!show)
    if (detail::Backend* backend = detail::TheBackend()) backend->Show(hwnd, false);
  pm_.Invalidate();
}

// The top left corner stays put. The window has no frame of its own, so its screen rectangle and
// client area have the same size and are updated together.
void WindowImplBase::ResizeClient(int cx, int cy) {
  const HWND hwnd = hwnd_.load();
  if (!WindowRegistry::Get().Local(hwnd) || cx <= 0 || cy <= 0) return;
  rect_.right = rect_.left + cx;
  rect_.bottom = rect_.top + cy;
  if (detail::Backend* backend = detail::TheBackend()) backend->Move(hwnd, rect_);
  pm_.SetClientSize(SIZE{cx, cy});
}

void WindowImplBase::SetIcon(UINT resource_id) {
  const HWND hwnd = hwnd_.load();
  detail::Backend* backend = detail::TheBackend();
  if (!backend || !WindowRegistry::Get().Local(hwnd)) return;
  // Icons are found by number: id 7 loads icons/7.png from the skin. An image that can't be loaded
  // leaves the icon as it was.
  if (cairo_surface_t* icon = LoadImage(u"icons/" + platform::Utf8ToUtf16(std::to_string(resource_id)) + u".png")) {
    backend->SetIcon(hwnd, icon);
    cairo_surface_destroy(icon);
  }
}

bool WindowImplBase::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  detail::QueuedMessage m;
  m.message = message;
  m.wparam = wparam;
  m.lparam = lparam;
  // Before Create the handle is null, which has no record, so the post returns false.
  return WindowRegistry::Get().Post(hwnd_.load(), std::move(m));
}

LRESULT WindowImplBase::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // A call from another thread returns 0 without running the handler; use PostMessage there.
  if (!WindowRegistry::Get().Local(hwnd_.load())) return 0;
  return HandleMessage(message, wparam, lparam);
}

// The order matters: owned windows first, then the registry entry so that no new post gets in,
// then timers and the native window, and last the two callbacks. OnFinalMessage comes at the very
// end, and no member is touched after it.
void WindowImplBase::DestroyWindow(UINT result) {
  const HWND hwnd = hwnd_.load();
  auto& registry = WindowRegistry::Get();
  // A callback run during the teardown may call this again; the flag stops the second pass and the
  // first result stands.
  if (destroying_ || !registry.Local(hwnd)) return;
  destroying_ = true;
  result_ = result;
  // Like Windows, a window takes the windows it owns with it.
  for (const HWND owned : registry.OwnedBy(hwnd))
    if (WindowImplBase* box = registry.Local(owned)) box->DestroyWindow(0);
  const auto pending = registry.Kill(hwnd);
  detail::MessageQueue::Current()->KillTimers(hwnd);
  if (detail::Backend* backend = detail::TheBackend()) backend->Destroy(hwnd);
  for (const detail::QueuedMessage& m : pending)
    if (!m.task) OnDiscardedMessage(m.message, m.wparam, m.lparam);
  OnFinalMessage(hwnd);
}

}  // namespace DuiLib
