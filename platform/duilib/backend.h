// Where the kit's windows appear: real windows on an X display, or the headless back-end that
// keeps each window's last frame in memory (tests, and runs without a display). One per process.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/duilib/ui_defs.h"

namespace DuiLib::detail {

struct NativeWindowParams {
  std::u16string class_name;
  std::u16string title;
  RECT rect;  // screen position and size
  HWND owner = nullptr;
  // Radius of the rounded corners (0: square).
  int corner_radius = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual bool Create(HWND hwnd, const NativeWindowParams& params) = 0;
  virtual void Destroy(HWND hwnd) = 0;
  virtual void Show(HWND hwnd, bool show) = 0;
  virtual void Move(HWND hwnd, const RECT& rect) = 0;
  virtual void Minimize(HWND hwnd) = 0;
  virtual void SetTitle(HWND hwnd, std::u16string_view title) = 0;
  virtual void SetIcon(HWND hwnd, cairo_surface_t* image) = 0;
  // Shows a rendered frame (an ARGB32 image of the client area).
  virtual void Present(HWND hwnd, cairo_surface_t* frame) = 0;
  // The window's current place on the screen (the user or the window manager may move it).
  virtual RECT Placement(HWND hwnd) = 0;
  // Starts moving the window with the pointer (a press on its caption).
  virtual void BeginMove(HWND hwnd) = 0;
  // The screen's usable area, for centring windows without an owner.
  virtual RECT WorkArea() = 0;
  // The whole screen as a person sees it, or null.
  virtual cairo_surface_t* CaptureScreen() = 0;

  // Native events: a descriptor that becomes readable when some are waiting (-1: none), and the
  // call that turns the waiting ones into posted kit messages.
  virtual int EventFd() { return -1; }
  virtual void Pump() {}
  // Native events already read from the connection but not yet turned into messages.
  virtual bool HasPendingEvents() { return false; }

  // Another process's top-level window of the class (its native id), and showing it.
  virtual std::optional<uint64_t> FindForeign(std::u16string_view class_name) = 0;
  virtual bool ShowForeign(uint64_t id) = 0;
};

// The process's back-end, chosen on first use: VELMORA_UI_BACKEND=headless or x11 chooses; else an
// X display when one can be opened; else none (null), and no window can be made.
Backend* TheBackend();
// Makes the process headless from here on (tests); only before the first window.
void UseHeadlessBackend();

}  // namespace DuiLib::detail
