// The kit's set-up values and each window's paint manager.
#include "platform/duilib/paint_manager.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/duilib/button.h"
#include "platform/duilib/image_cache.h"
#include "platform/duilib/message_queue.h"
#include "platform/duilib/window_registry.h"

namespace DuiLib {
namespace {

// Keeps the process-wide set-up behind one mutex, and takes a window's control tree from layout
// through mouse input to a rendered frame. Size and tree changes only raise flags; hit tests and
// rendering run the pending layout first, so both work on current positions. Mouse messages become
// control events by way of two remembered pointers, hot_ and pushed_, which the Forget methods
// clear so that they do not outlast their control. Timers are set in the calling thread's message
// queue and come back through OnTimer as "timer" notifications.
struct Setup {
  std::mutex mutex;
  platform::ModuleHandle instance = nullptr;
  std::u16string resource_path;
  UILIB_RESOURCETYPE resource_type = UILIB_RESOURCETYPE::UILIB_FILE;
  const unsigned char* zip = nullptr;
  size_t zip_size = 0;
};

// Made once on first use and never deleted, so the mutex stays valid even while static objects are
// destroyed at exit.
Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

// Depth first, children before their parent's own hit, last child first (drawn on top).
CControlUI* HitTest(CControlUI* control, int x, int y) {
  // A hidden or missed parent rules out its whole subtree, so a child that sticks out of its
  // parent cannot be hit there.
  if (!control->IsVisible() || !control->GetPos().Contains(x, y)) return nullptr;
  for (int i = control->GetCount() - 1; i >= 0; --i)
    if (CControlUI* hit = HitTest(control->GetItemAt(i), x, y)) return hit;
  // Returning null for a non-interactive control lets the caller's loop go on to the siblings
  // beneath it.
  return control->IsInteractive() ? control : nullptr;
}

// The control is tested before its children, so when a name occurs twice the parent or the earlier
// sibling wins.
CControlUI* FindByName(CControlUI* control, std::u16string_view name) {
  if (control->GetName() == name) return control;
  for (int i = 0; i < control->GetCount(); ++i)
    if (CControlUI* found = FindByName(control->GetItemAt(i), name)) return found;
  return nullptr;
}

void ForEach(CControlUI* control, const std::function<void(CControlUI*)>& fn) {
  fn(control);
  for (int i = 0; i < control->GetCount(); ++i) ForEach(control->GetItemAt(i), fn);
}

}  // namespace

void CPaintManagerUI::SetInstance(platform::ModuleHandle instance) {
  std::lock_guard lock(TheSetup().mutex);
  TheSetup().instance = instance;
}

void CPaintManagerUI::SetResourcePath(std::u16string_view folder) {
  {
    // The inner block releases the mutex before ForgetSkinImages runs: a std::mutex cannot be
    // taken again by the thread that holds it, as would happen if that call read a set-up value.
    std::lock_guard lock(TheSetup().mutex);
    TheSetup().resource_path = folder;
  }
  ForgetSkinImages();
}

void CPaintManagerUI::SetResourceType(UILIB_RESOURCETYPE type) {
  {
    std::lock_guard lock(TheSetup().mutex);
    TheSetup().resource_type = type;
  }
  ForgetSkinImages();
}

void CPaintManagerUI::SetResourceZip(const void* data, size_t size) {
  {
    std::lock_guard lock(TheSetup().mutex);
    // Pointer and size change under one lock, so a reader cannot pair one zip's address with
    // another's length.
    TheSetup().zip = static_cast<const unsigned char*>(data);
    TheSetup().zip_size = size;
  }
  ForgetSkinImages();
}

platform::ModuleHandle CPaintManagerUI::GetInstance() {
  std::lock_guard lock(TheSetup().mutex);
  return TheSetup().instance;
}

std::u16string CPaintManagerUI::GetResourcePath() {
  std::lock_guard lock(TheSetup().mutex);
  return TheSetup().resource_path;
}

UILIB_RESOURCETYPE CPaintManagerUI::GetResourceType() {
  std::lock_guard lock(TheSetup().mutex);
  return TheSetup().resource_type;
}

std::basic_string_view<unsigned char> CPaintManagerUI::GetResourceZip() {
  std::lock_guard lock(TheSetup().mutex);
  return {TheSetup().zip, TheSetup().zip_size};
}

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
  // The controls must not call back into a manager that is half gone.
  if (root_) ForEach(root_.get(), [](CControlUI* c) { c->SetManager(nullptr, c->GetParent()); });
  // Members are destroyed in reverse order of declaration, so without this the controls would
  // outlive the fonts, attributes and notifiers.
  root_.reset();
  if (frame_) cairo_surface_destroy(frame_);
}

void CPaintManagerUI::AttachDialog(std::unique_ptr<CControlUI> root, std::map<int, FontSpec> fonts,
                                   FontSpec default_font, const WindowAttributes& attributes) {
  root_ = std::move(root);
  fonts_ = std::move(fonts);
  default_font_ = std::move(default_font);
  attributes_ = attributes;
  // Comes after the fonts and attributes are stored, so a control that asks for a font from
  // SetManager gets one of the new layout.
  if (root_) root_->SetManager(this, nullptr);
  NeedUpdate();
}

CControlUI* CPaintManagerUI::FindControl(std::u16string_view name) const {
  // An empty name would otherwise match the first control that has no name.
  if (!root_ || name.empty()) return nullptr;
  return FindByName(root_.get(), name);
}

CControlUI* CPaintManagerUI::FindControlAt(int x, int y) {
  UpdateLayout();
  return root_ ? HitTest(root_.get(), x, y) : nullptr;
}

bool CPaintManagerUI::IsCaptionPoint(int x, int y) {
  // The caption's left and right are margins from the window's edges, not coordinates. With a
  // client width of 400, left 0, right 100 and bottom 30, the strip covers x 0 to 299 and y 0 to
  // 29, less the controls on it.
  const RECT& c = attributes_.caption;
  return y >= 0 && y < c.bottom && x >= c.left && x < client_.cx - c.right && !FindControlAt(x, y);
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  // A notifier added twice is still told once. The pointer is not owned, so the notifier has to
  // live as long as notifications can be sent.
  if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) notifiers_.push_back(notifier);
}

void CPaintManagerUI::SendNotify(CControlUI* sender, std::string_view type, WPARAM wparam, LPARAM lparam) {
  TNotifyUI msg{std::string(type), sender, wparam, lparam};
  // A notifier may close the window; the list stays as it was for this round.
  const auto notifiers = notifiers_;
  // The notifiers share one message by reference, in the order they were added, so a change made
  // by one is seen by the next.
  for (INotifyUI* n : notifiers) n->Notify(msg);
}

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapse_ms) {
  // The timer goes into the calling thread's queue, so the window must belong to that thread.
  if (!control || !detail::WindowRegistry::Get().Local(hwnd_)) return false;
  detail::MessageQueue::Current()->SetTimer(hwnd_, control, id, elapse_ms);
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
  if (!detail::WindowRegistry::Get().Local(hwnd_)) return false;
  return detail::MessageQueue::Current()->KillTimer(hwnd_, control, id);
}

void CPaintManagerUI::KillTimer(CControlUI* control) {
  if (detail::WindowRegistry::Get().Local(hwnd_)) detail::MessageQueue::Current()->KillTimers(hwnd_, control);
}

void CPaintManagerUI::OnTimer(const void* control, UINT id) {
  if (!root_) return;
  CControlUI* sender = nullptr;
  ForEach(root_.get(), [&](CControlUI* c) {
    // The pointer is only compared until it is found in the tree, so a late timer of a deleted
    // control is dropped without touching it.
    if (c == control) sender = c;
  });
  if (sender) SendNotify(sender, "timer", id);
}

FontSpec CPaintManagerUI::GetFont(int id) const {
  const auto it = fonts_.find(id);
  return it == fonts_.end() ? default_font_ : it->second;
}

void CPaintManagerUI::SetClientSize(SIZE size) {
  if (size == client_) return;
  client_ = size;
  NeedUpdate();
}

void CPaintManagerUI::UpdateLayout() {
  if (!need_update_ || !root_) return;
  // Cleared before SetPos, so a NeedUpdate raised during the layout stays set for the next pass.
  // Without a root the flag waits for a tree.
  need_update_ = false;
  root_->SetPos(RECT{0, 0, client_.cx, client_.cy});
}

cairo_surface_t* CPaintManagerUI::Render(bool dimmed) {
  UpdateLayout();
  const int w = std::max(1, client_.cx), h = std::max(1, client_.cy);
  // The surface is reused while the size stays the same. A caller's pointer to the frame is
  // therefore good only until a render at another size, or until the manager is destroyed.
  if (!frame_ || cairo_image_surface_get_width(frame_) != w || cairo_image_surface_get_height(frame_) != h) {
    if (frame_) cairo_surface_destroy(frame_);
    frame_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  cairo_t* cr = cairo_create(frame_);
  // The reused surface still holds the last frame; this resets it to fully transparent before
  // normal blending is restored.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const int radius = attributes_.round_corner.cx;
  if (radius > 0) {
    RoundedRectPath(cr, 0, 0, w, h, radius);
    // The clip holds for all that follows, the dimming too, so the pixels outside the rounded
    // corners stay transparent.
    cairo_clip(cr);
  }
  if (root_) {
    Painter painter(cr);
    root_->DoPaint(painter, RECT{0, 0, w, h});
    if (attributes_.shadow) painter.StrokeRect(RECT{0, 0, w, h}, 0x33000000u, 1, radius);
    // Drawn last to cover the controls as well: alpha 0x66 is 102 of 255, or 40 % black.
    if (dimmed) painter.FillRect(RECT{0, 0, w, h}, 0x66000000u);
  }
  cairo_destroy(cr);
  cairo_surface_flush(frame_);
  invalid_ = false;
  return frame_;
}

bool CPaintManagerUI::HandleInput(UINT message, WPARAM, LPARAM lparam, bool& caption_press) {
  caption_press = false;
  const int x = PointParamX(lparam), y = PointParamY(lparam);
  switch (message) {
    case WM_MOUSEMOVE: {
      CControlUI* target = FindControlAt(x, y);
      if (target != hot_) {
        if (hot_) hot_->DoMouseEvent(MouseEvent::kLeave);
        // A disabled control becomes hot too; only its kEnter is held back.
        hot_ = target;
        if (hot_ && hot_->IsEnabled()) hot_->DoMouseEvent(MouseEvent::kEnter);
      }
      return true;
    }
    case WM_MOUSELEAVE:
      if (hot_) hot_->DoMouseEvent(MouseEvent::kLeave);
      hot_ = nullptr;
      return true;
    case WM_LBUTTONDOWN: {
      CControlUI* target = FindControlAt(x, y);
      // A press on a disabled control ends here: it is not pushed, and as the target is not null
      // it does not start a window move.
      if (target && target->IsEnabled()) {
        pushed_ = target;
        target->DoMouseEvent(MouseEvent::kDown);
      } else if (!target) {
        caption_press = IsCaptionPoint(x, y);
      }
      return true;
    }
    case WM_LBUTTONUP: {
      CControlUI* pressed = pushed_;
      // Cleared before any event goes out, so a handler that ends in ForgetControlState does not
      // send a second kUp.
      pushed_ = nullptr;
      if (!pressed) return true;
      pressed->DoMouseEvent(MouseEvent::kUp);
      // Counts as a click only when the release lands on the control that took the press. The
      // state is read after kUp, which may have changed it, and the control is not touched again
      // after Activate.
      if (FindControlAt(x, y) == pressed && pressed->IsEnabled() && pressed->IsShownOnScreen()) pressed->Activate();
      return true;
    }
    default:
      return false;
  }
}

bool CPaintManagerUI::Owns(const CControlUI* ancestor, const CControlUI* control) const {
  for (const CControlUI* c = control; c; c = c->GetParent())
    if (c == ancestor) return true;
  return false;
}

// For a control that is going away: it gets no closing events, and its timers are removed with it.
void CPaintManagerUI::ForgetControl(CControlUI* control) {
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) pushed_ = nullptr;
  if (detail::WindowRegistry::Get().Local(hwnd_)) detail::MessageQueue::Current()->KillTimers(hwnd_, control);
}

// For a control that stays in the tree: the hot or pushed control may be any descendant, and it
// gets its kLeave or kUp so that it does not keep a hovered or pressed look.
void CPaintManagerUI::ForgetControlState(CControlUI* control) {
  if (hot_ && Owns(control, hot_)) {
    hot_->DoMouseEvent(MouseEvent::kLeave);
    hot_ = nullptr;
  }
  if (pushed_ && Owns(control, pushed_)) {
    pushed_->DoMouseEvent(MouseEvent::kUp);
    pushed_ = nullptr;
  }
}

void CPaintManagerUI::ClearGroup(std::u16string_view group, COptionUI* except) {
  if (!root_) return;
  ForEach(root_.get(), [&](CControlUI* c) {
    // The walk covers the whole tree, so a group name is shared across the window and not just
    // among siblings.
    if (auto* option = dynamic_cast<COptionUI*>(c); option && option != except && option->GetGroup() == group)
      option->Selected(false);
  });
}

}  // namespace DuiLib
