// The OpenGL probe over Mesa's surfaceless EGL, opened with dlopen, and machine.json.
#include "platform/opengl_probe_window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/machine_profile.h"

namespace platform {

// The entry points of libEGL the probe uses, and the display and context it made.
struct OpenglProbeWindow::Driver {
  void* library = nullptr;
  // decltype takes each pointer's type from the EGL headers without calling or linking the
  // function, so the program starts on a machine that has no libEGL.
  decltype(&eglGetProcAddress) get_proc_address = nullptr;
  decltype(&eglInitialize) initialize = nullptr;
  decltype(&eglTerminate) terminate = nullptr;
  decltype(&eglQueryString) query_string = nullptr;
  decltype(&eglChooseConfig) choose_config = nullptr;
  decltype(&eglBindAPI) bind_api = nullptr;
  decltype(&eglCreateContext) create_context = nullptr;
  decltype(&eglDestroyContext) destroy_context = nullptr;
  decltype(&eglMakeCurrent) make_current = nullptr;
  decltype(&eglReleaseThread) release_thread = nullptr;
  // Set once eglInitialize has succeeded. Until then the destructor makes no EGL call, which
  // matters because some of the pointers above may still be null.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;  // EGL_NO_CONFIG_KHR when the display offers none for OpenGL
  // The plain context, owned here. Core-profile contexts are made and destroyed inside
  // CreateCoreProfileContext and never stored.
  EGLContext context = EGL_NO_CONTEXT;
  EGLint major = 0;
  EGLint minor = 0;

  ~Driver() {
    if (display != EGL_NO_DISPLAY) {
      if (context != EGL_NO_CONTEXT) {
        // Unbound first, because EGL puts off the destruction of a context for as long as it is
        // current on a thread.
        make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        destroy_context(display, context);
      }
      terminate(display);
      release_thread();
    }
    // libEGL stays loaded: the driver it pulls in keeps threads and exit handlers of its own.
  }

  // Matches whole names in the blank-separated list. "EGL_KHR_create_context" is also found inside
  // "EGL_KHR_create_context_no_error", but the character after it is '_', so that hit is passed
  // over and the search goes on behind it. Needs a display and a resolved query_string.
  bool HasExtension(const char* name) const {
    const char* list = query_string(display, EGL_EXTENSIONS);
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
      if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
  }
};

namespace {

// Gives an empty object when "opengl" is absent or no object, so callers can search the result
// without checking its type. It is a copy, since the profile it comes from ends with this call.
nlohmann::json OpenglProfile() {
  const nlohmann::json profile = MachineProfile();
  auto it = profile.find("opengl");
  return it != profile.end() && it->is_object() ? *it : nlohmann::json::object();
}

const char* GlStringKey(uint32_t name) {
  switch (name) {
    case kGlVendor: return "vendor";
    case kGlRenderer: return "renderer";
    case kGlVersion: return "version";
    default: return nullptr;
  }
}

// Every answer the probe asks for is in the profile: the driver is not needed at all.
bool ProfileReplacesDriver(const nlohmann::json& gl) {
  // A key set to null counts as an answer too: "core_profile": null says there is no core profile,
  // and the driver is not asked about it.
  for (const char* key : {"vendor", "renderer", "version", "core_profile"})
    if (!gl.contains(key)) return false;
  return true;
}

template <typename F>
bool Resolve(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(::dlsym(library, name));
  return *out != nullptr;
}

// Returns a session with an initialized display and OpenGL bound, or null at the first step that
// fails. On an early return the Driver destructor undoes as much as was set up.
std::unique_ptr<OpenglProbeWindow::Driver> OpenDriver(const nlohmann::json& gl) {
  std::string library_name = "libEGL.so.1";
  if (auto it = gl.find("egl_library"); it != gl.end() && it->is_string()) library_name = it->get<std::string>();
  auto d = std::make_unique<OpenglProbeWindow::Driver>();
  d->library = ::dlopen(library_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!d->library) return nullptr;
  // F is deduced from the field each symbol goes into, so the cast gives the header's type for it.
  // One missing symbol ends the attempt, and later code calls these pointers without testing them.
  if (!Resolve(d->library, "eglGetProcAddress", &d->get_proc_address) ||
      !Resolve(d->library, "eglInitialize", &d->initialize) || !Resolve(d->library, "eglTerminate", &d->terminate) ||
      !Resolve(d->library, "eglQueryString", &d->query_string) ||
      !Resolve(d->library, "eglChooseConfig", &d->choose_config) || !Resolve(d->library, "eglBindAPI", &d->bind_api) ||
      !Resolve(d->library, "eglCreateContext", &d->create_context) ||
      !Resolve(d->library, "eglDestroyContext", &d->destroy_context) ||
      !Resolve(d->library, "eglMakeCurrent", &d->make_current) ||
      !Resolve(d->library, "eglReleaseThread", &d->release_thread))
    return nullptr;
  // An extension function, which libEGL need not export by name, so it is asked for through
  // eglGetProcAddress and not dlsym.
  const auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(d->get_proc_address("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) return nullptr;
  EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !d->initialize(display, &d->major, &d->minor)) return nullptr;
  // From here on the destructor terminates the display, and HasExtension has a display to query.
  d->display = display;
  // A context without a surface is what the probe's hidden window amounts to.
  if (!d->HasExtension("EGL_KHR_surfaceless_context")) return nullptr;
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLint count = 0;
  // The call can succeed and still match nothing, so the count is checked as well. Having no
  // config is acceptable if the display can create contexts without one.
  if (!d->choose_config(display, attributes, &d->config, 1, &count) || count < 1) {
    if (!d->HasExtension("EGL_KHR_no_config_context") && !d->HasExtension("EGL_MESA_configless_context"))
      return nullptr;
    d->config = nullptr;
  }
  // The bound API is kept per thread and starts as OpenGL ES. Without this call create_context
  // would make ES contexts, so the contexts have to be created on the thread that ran this.
  if (!d->bind_api(EGL_OPENGL_API)) return nullptr;
  return d;
}

}  // namespace

// No window is made here: the three steps succeed unless the profile's "fail" list names one of
// them. EGL is first touched in SetPixelFormat.
std::unique_ptr<OpenglProbeWindow> OpenglProbeWindow::Create(std::u16string_view /*class_name*/) {
  std::unique_ptr<OpenglProbeWindow> window(new OpenglProbeWindow());
  for (const char* step : {"register_class", "create_window", "get_dc"})
    if (window->Fails(step)) return nullptr;
  return window;
}

// Defined here because destroying driver_ needs the complete Driver type, which the header merely
// declares. Driver's destructor then releases a context that is still there.
OpenglProbeWindow::~OpenglProbeWindow() = default;

bool OpenglProbeWindow::Fails(const char* step) const {
  const nlohmann::json gl = OpenglProfile();
  auto it = gl.find("fail");
  if (it == gl.end() || !it->is_array()) return false;
  for (const auto& entry : *it)
    if (entry.is_string() && entry.get<std::string>() == step) return true;
  return false;
}

bool OpenglProbeWindow::SetPixelFormat() {
  if (Fails("pixel_format")) return false;
  const nlohmann::json gl = OpenglProfile();
  // driver_ stays null in this case, and the later methods take that to mean the profile answers
  // for everything.
  if (ProfileReplacesDriver(gl)) return true;
  driver_ = OpenDriver(gl);
  return driver_ != nullptr;
}

bool OpenglProbeWindow::CreatePlainContext() {
  if (Fails("create_context")) return false;
  if (driver_) {
    driver_->context = driver_->create_context(driver_->display, driver_->config, EGL_NO_CONTEXT, nullptr);
    if (driver_->context == EGL_NO_CONTEXT) return false;
  }
  // Without a driver the context exists in name alone and counts as current unless the profile
  // fails the step. With one, a failed bind leads to DeletePlainContext, so no half-made context
  // is left.
  const bool current =
      !Fails("make_current") &&
      (!driver_ || driver_->make_current(driver_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, driver_->context));
  plain_context_ = current;
  if (!current) DeletePlainContext();
  return current;
}

bool OpenglProbeWindow::HasCreateContextAttribs() {
  const nlohmann::json gl = OpenglProfile();
  // A version string means the function exists; null or another type means it does not, whatever
  // the driver could do.
  if (auto it = gl.find("core_profile"); it != gl.end()) return it->is_string();
  if (!driver_) return false;
  // EGL 1.5 took the context attributes into its core, so 1.5 and 2.0 pass on the version alone,
  // while 1.4 needs the extension.
  return driver_->major > 1 || (driver_->major == 1 && driver_->minor >= 5) ||
         driver_->HasExtension("EGL_KHR_create_context");
}

bool OpenglProbeWindow::CreateCoreProfileContext(int major, int minor) {
  const nlohmann::json gl = OpenglProfile();
  if (auto it = gl.find("core_profile"); it != gl.end()) {
    if (!it->is_string()) return false;
    const std::string text = it->get<std::string>();
    int best_major = 0;
    int best_minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &best_major, &best_minor) != 2) return false;
    // The profile names the highest version on offer. With "4.6", a request for 3.3 passes as 3 <
    // 4, 4.6 passes as 6 <= 6, and 4.7 fails.
    return major < best_major || (major == best_major && minor <= best_minor);
  }
  if (!driver_) return false;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               major,
                               EGL_CONTEXT_MINOR_VERSION,
                               minor,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = driver_->create_context(driver_->display, driver_->config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return false;
  // The context was never made current, so the plain context stays bound and GetString goes on
  // working.
  driver_->destroy_context(driver_->display, context);
  return true;
}

std::optional<std::string> OpenglProbeWindow::GetString(uint32_t name) {
  if (!plain_context_) return std::nullopt;
  const char* key = GlStringKey(name);
  const nlohmann::json gl = OpenglProfile();
  // A name without a profile key goes straight to the driver. A key that is present but not a
  // string means no value, and the driver is not consulted.
  if (auto it = key ? gl.find(key) : gl.end(); it != gl.end()) {
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  if (!driver_) return std::nullopt;
  using GetStringFn = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetStringFn>(driver_->get_proc_address("glGetString"));
  if (!get_string) return std::nullopt;
  // Reads from the context current on the calling thread, so call this on the thread that ran
  // CreatePlainContext. The text belongs to the driver and is copied before returning.
  const unsigned char* text = get_string(name);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text));
}

void OpenglProbeWindow::DeletePlainContext() {
  plain_context_ = false;
  if (!driver_ || driver_->context == EGL_NO_CONTEXT) return;
  driver_->make_current(driver_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  driver_->destroy_context(driver_->display, driver_->context);
  // Cleared so that neither a second call nor the Driver destructor destroys the same context
  // again.
  driver_->context = EGL_NO_CONTEXT;
}

}  // namespace platform
