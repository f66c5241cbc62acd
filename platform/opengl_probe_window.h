// OpenGL as a probe meets it on Windows: a window class, a hidden window with its device
// context, a pixel format, a plain rendering context and wglCreateContextAttribsARB for the core
// profiles. Mesa's EGL on its surfaceless platform answers; libEGL is loaded at run time, so a
// machine without it merely has no OpenGL. machine.json "opengl" replaces answers or fails steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kGlVendor = 0x1F00;
inline constexpr uint32_t kGlRenderer = 0x1F01;
inline constexpr uint32_t kGlVersion = 0x1F02;

class OpenglProbeWindow {
 public:
  // RegisterClassW, CreateWindowExW (hidden, no parent) and GetDC; null when one of them fails
  // (what was made is undone).
  static std::unique_ptr<OpenglProbeWindow> Create(std::u16string_view class_name);
  // Deletes a context still there, releases the device context, destroys the window and
  // unregisters the class.
  ~OpenglProbeWindow();
  OpenglProbeWindow(const OpenglProbeWindow&) = delete;
  OpenglProbeWindow& operator=(const OpenglProbeWindow&) = delete;

  // ChoosePixelFormat and SetPixelFormat with PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL.
  bool SetPixelFormat();
  // wglCreateContext and wglMakeCurrent: the plain context, current on this thread. False when
  // either fails; a context that could not be made current is deleted again.
  bool CreatePlainContext();
  // Whether wglGetProcAddress finds "wglCreateContextAttribsARB".
  bool HasCreateContextAttribs();
  // wglCreateContextAttribsARB for a core-profile context of that version; the context, when
  // one is made, is deleted at once.
  bool CreateCoreProfileContext(int major, int minor);
  // glGetString on the plain context; nothing for a null result.
  std::optional<std::string> GetString(uint32_t name);
  // wglMakeCurrent(dc, null) and wglDeleteContext of the plain context.
  void DeletePlainContext();

  struct Driver;  // the EGL session, when the probe needs the real driver

 private:
  OpenglProbeWindow() = default;
  bool Fails(const char* step) const;

  std::unique_ptr<Driver> driver_;
  bool plain_context_ = false;
};

}  // namespace platform
