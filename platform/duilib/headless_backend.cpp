// Windows in memory.
#include "platform/duilib/headless_backend.h"

#include "platform/duilib/painter.h"

namespace DuiLib::detail {

// Keeps windows in a map by handle instead of on a display. Present copies a window's frame into a
// surface owned by its map entry, and CaptureScreen draws the shown windows over a painted
// background. Calls for an unknown handle are ignored or answered with an empty rectangle. The
// methods that look up or list windows take mutex_; the destructor does not, so no other call may
// still be running by then.
HeadlessBackend::~HeadlessBackend() {
  for (auto& [hwnd, w] : windows_)
    if (w.frame) cairo_surface_destroy(w.frame);
}

bool HeadlessBackend::Create(HWND hwnd, const NativeWindowParams& params) {
  std::lock_guard lock(mutex_);
  // The window starts hidden and without a frame, as the remaining members keep their defaults.
  // CaptureScreen skips it until both Show and Present have been called.
  windows_[hwnd] = Native{params.rect, params.corner_radius};
  return true;
}

void HeadlessBackend::Destroy(HWND hwnd) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  // The entry holds a raw cairo pointer, so erasing it would not release the surface.
  if (it->second.frame) cairo_surface_destroy(it->second.frame);
  windows_.erase(it);
}

void HeadlessBackend::Show(HWND hwnd, bool show) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(hwnd); it != windows_.end()) it->second.shown = show;
}

void HeadlessBackend::Move(HWND hwnd, const RECT& rect) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(hwnd); it != windows_.end()) it->second.rect = rect;
}

void HeadlessBackend::SetTitle(HWND, std::u16string_view) {}

void HeadlessBackend::Present(HWND hwnd, cairo_surface_t* frame) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  const int w = cairo_image_surface_get_width(frame), h = cairo_image_surface_get_height(frame);
  // The stored surface is reused while the size stays the same and replaced when either side
  // changes.
  if (!it->second.frame || cairo_image_surface_get_width(it->second.frame) != w ||
      cairo_image_surface_get_height(it->second.frame) != h) {
    if (it->second.frame) cairo_surface_destroy(it->second.frame);
    it->second.frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  cairo_t* cr = cairo_create(it->second.frame);
  // SOURCE replaces the pixels together with their alpha. With cairo's default operator, the old
  // frame would show through transparent parts of the new one.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, frame, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

RECT HeadlessBackend::Placement(HWND hwnd) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(hwnd);
  return it == windows_.end() ? RECT{} : it->second.rect;
}

// The returned surface is not kept here, so the caller must destroy it.
cairo_surface_t* HeadlessBackend::CaptureScreen() {
  const RECT screen = WorkArea();
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, screen.width(), screen.height());
  cairo_t* cr = cairo_create(out);
  cairo_pattern_t* desk = cairo_pattern_create_linear(0, 0, 0, screen.height());
  cairo_pattern_add_color_stop_rgb(desk, 0, 0.16, 0.18, 0.23);
  cairo_pattern_add_color_stop_rgb(desk, 1, 0.09, 0.10, 0.13);
  cairo_set_source(cr, desk);
  cairo_paint(cr);
  cairo_pattern_destroy(desk);
  std::lock_guard lock(mutex_);
  for (const auto& [hwnd, w] : windows_) {
    if (!w.shown || !w.frame) continue;
    // A soft drop shadow, as a desktop's compositor draws one.
    for (int i = 8; i > 0; --i) {
      // Eight faint layers, the largest first, overlap and darken towards the window, to about 25
      // percent black where all of them lie. For a 200 by 50 window at (100, 100), the first layer
      // is 216 by 66 at (92, 96): 8 pixels wider on each side and moved 4 down.
      cairo_set_source_rgba(cr, 0, 0, 0, 0.035);
      RoundedRectPath(cr, w.rect.left - i, w.rect.top - i + 4, w.rect.width() + 2 * i, w.rect.height() + 2 * i,
                      w.corner_radius + i);
      cairo_fill(cr);
    }
    // The offset puts the frame's top left corner at the window's place. Outside the frame the
    // source is transparent, so painting everything leaves the rest unchanged.
    cairo_set_source_surface(cr, w.frame, w.rect.left, w.rect.top);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  return out;
}

}  // namespace DuiLib::detail
