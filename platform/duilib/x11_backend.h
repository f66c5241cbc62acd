// Real windows on an X display (Xlib, drawn through cairo-xlib): undecorated, with the layout's
// rounded corners cut by the shape extension, their class name in WM_CLASS so that other
// processes (and xdotool search --class) find them, dragged by their caption.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/duilib/backend.h"

namespace DuiLib::detail {

class X11Backend : public Backend {
 public:
  // Null when no display can be opened ($DISPLAY unset or unreachable).
  static std::unique_ptr<X11Backend> Open();
  ~X11Backend() override;

  bool Create(HWND hwnd, const NativeWindowParams& params) override;
  void Destroy(HWND hwnd) override;
  void Show(HWND hwnd, bool show) override;
  void Move(HWND hwnd, const RECT& rect) override;
  void Minimize(HWND hwnd) override;
  void SetTitle(HWND hwnd, std::u16string_view title) override;
  void SetIcon(HWND hwnd, cairo_surface_t* image) override;
  void Present(HWND hwnd, cairo_surface_t* frame) override;
  RECT Placement(HWND hwnd) override;
  void BeginMove(HWND hwnd) override;
  RECT WorkArea() override;
  cairo_surface_t* CaptureScreen() override;
  int EventFd() override;
  void Pump() override;
  bool HasPendingEvents() override;
  std::optional<uint64_t> FindForeign(std::u16string_view class_name) override;
  bool ShowForeign(uint64_t id) override;

 private:
  explicit X11Backend(Display* display);

  struct Native {
    Window xid = 0;
    RECT rect;
    int corner_radius = 0;
    cairo_surface_t* surface = nullptr;
    int press_root_x = 0, press_root_y = 0;
  };
  struct Drag {
    HWND hwnd = nullptr;
    int start_root_x = 0, start_root_y = 0;
    RECT start_rect;
  };

  Atom Intern(const char* name);
  void ApplyShape(const Native& n);
  void FixSize(Window xid, int w, int h);
  bool HasWindowManager();
  HWND Lookup(Window xid);
  void Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  Display* const display_;
  const int screen_;
  const Window root_;
  std::mutex mutex_;
  std::map<HWND, Native> windows_;
  Drag drag_;
};

}  // namespace DuiLib::detail
