// The back-end without a display: windows live on a virtual 1280 x 800 screen and keep their
// last frame in memory; input comes only from the window driver.
#pragma once

#include <map>
#include <mutex>

#include "platform/duilib/backend.h"

namespace DuiLib::detail {

class HeadlessBackend : public Backend {
 public:
  ~HeadlessBackend() override;

  bool Create(HWND hwnd, const NativeWindowParams& params) override;
  void Destroy(HWND hwnd) override;
  void Show(HWND hwnd, bool show) override;
  void Move(HWND hwnd, const RECT& rect) override;
  void Minimize(HWND) override {}
  void SetTitle(HWND hwnd, std::u16string_view title) override;
  void SetIcon(HWND, cairo_surface_t*) override {}
  void Present(HWND hwnd, cairo_surface_t* frame) override;
  RECT Placement(HWND hwnd) override;
  void BeginMove(HWND) override {}
  RECT WorkArea() override { return RECT{0, 0, 1280, 800}; }
  cairo_surface_t* CaptureScreen() override;
  std::optional<uint64_t> FindForeign(std::u16string_view) override { return std::nullopt; }
  bool ShowForeign(uint64_t) override { return false; }

 private:
  struct Native {
    RECT rect;
    int corner_radius = 0;
    bool shown = false;
    cairo_surface_t* frame = nullptr;
  };
  std::mutex mutex_;
  // In creation order, which is the stacking order: later windows lie on top.
  std::map<HWND, Native> windows_;
};

}  // namespace DuiLib::detail
