// The screen as GetDC(nullptr), GetDeviceCaps and GetSystemMetrics describe it: the X display
// named by DISPLAY when there is one, or machine.json "screen" (null: no screen device context).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct ScreenDevice {
  int32_t width = 0;      // SM_CXSCREEN, pixels
  int32_t height = 0;     // SM_CYSCREEN
  int32_t dpi = 96;       // LOGPIXELSX: the scaling setting, 96 at 100 %
  int32_t width_mm = 0;   // HORZSIZE
  int32_t height_mm = 0;  // VERTSIZE
};

// Nothing when no screen device context can be had.
std::optional<ScreenDevice> GetScreenDevice();

}  // namespace platform
