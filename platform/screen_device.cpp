// Screen facts from Xlib, or from machine.json.
#include "platform/screen_device.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/machine_profile.h"

namespace platform {
namespace {

// "Xft.dpi" of the display's resources, as desktops set their scaling; 96 without it.
int32_t ResourceDpi(Display* display) {
  // The string comes with the open display, so it has to be parsed before XCloseDisplay.
  const char* resources = XResourceManagerString(display);
  if (!resources) return 96;
  const char* at = std::strstr(resources, "Xft.dpi:");
  if (!at) return 96;
  // atoi skips leading blanks and stops at the first character that is no digit: "Xft.dpi:\t144\n"
  // gives 144, while text without a number gives 0 and falls back to 96.
  const int dpi = std::atoi(at + std::strlen("Xft.dpi:"));
  return dpi > 0 ? dpi : 96;
}

std::optional<ScreenDevice> FromX() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::nullopt;
  Display* display = XOpenDisplay(name);
  if (!display) return std::nullopt;
  const int screen = DefaultScreen(display);
  ScreenDevice device;
  device.width = DisplayWidth(display, screen);
  device.height = DisplayHeight(display, screen);
  device.width_mm = DisplayWidthMM(display, screen);
  device.height_mm = DisplayHeightMM(display, screen);
  device.dpi = ResourceDpi(display);
  XCloseDisplay(display);
  return device;
}

// A value of another type counts as missing: 96.5 or "96" gives the fallback.
int32_t Number(const nlohmann::json& j, const char* key, int32_t fallback) {
  if (auto it = j.find(key); it != j.end() && it->is_number_integer()) return it->get<int32_t>();
  return fallback;
}

}  // namespace

// An absent "screen" key asks the X server; a key that is there but holds null or another
// non-object means no screen, even when DISPLAY is set.
std::optional<ScreenDevice> GetScreenDevice() {
  const nlohmann::json profile = MachineProfile();
  auto it = profile.find("screen");
  if (it == profile.end()) return FromX();
  if (!it->is_object()) return std::nullopt;
  ScreenDevice device;
  device.width = Number(*it, "width", 0);
  device.height = Number(*it, "height", 0);
  device.dpi = Number(*it, "dpi", 96);
  // Without a physical size, the one the pixels would have at 96 per inch.
  device.width_mm = Number(*it, "width_mm", device.width * 254 / 960);
  // An inch is 25.4 mm, so the default is pixels * 254 / 960 in whole numbers: a height of 1080
  // gives 285.
  device.height_mm = Number(*it, "height_mm", device.height * 254 / 960);
  return device;
}

}  // namespace platform
