// Windows on an X display.
#include "platform/duilib/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/duilib/painter.h"
#include "platform/duilib/window_registry.h"
#include "platform/unicode.h"

namespace DuiLib::detail {
namespace {

// The window manager hints that turn the frame and title bar off.
struct MotifHints {
  // Xlib takes 32-bit format properties as arrays of long, even where long has 64 bits, so these
  // fields must stay long-sized.
  unsigned long flags, functions, decorations;
  long input_mode;
  unsigned long status;
};

constexpr long kNetWmMoveResizeMove = 8;

// Xlib's default handler ends the process; a window of another process may vanish between two
// calls, and that is no reason to.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Returns null when there is no display to use, so the caller can do without X. XInitThreads has
// to come before any other Xlib call, because UI threads and the event pump share this connection;
// the static runs it once.
std::unique_ptr<X11Backend> X11Backend::Open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  static const bool threads = XInitThreads() != 0;
  if (!threads) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  // The handler applies to the whole process, not just to this connection.
  XSetErrorHandler(IgnoreXError);
  return std::unique_ptr<X11Backend>(new X11Backend(display));
}

X11Backend::X11Backend(Display* display)
    : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, DefaultScreen(display))) {}

// Surfaces draw through the connection and their window, so they go before the windows, and the
// connection closes last.
X11Backend::~X11Backend() {
  for (auto& [hwnd, n] : windows_) {
    if (n.surface) cairo_surface_destroy(n.surface);
    XDestroyWindow(display_, n.xid);
  }
  XCloseDisplay(display_);
}

Atom X11Backend::Intern(const char* name) { return XInternAtom(display_, name, False); }

// Takes mutex_ itself, so it must not be called with the lock held. Null means the window isn't
// one of ours, or no longer is.
HWND X11Backend::Lookup(Window xid) {
  std::lock_guard lock(mutex_);
  for (const auto& [hwnd, n] : windows_)
    if (n.xid == xid) return hwnd;
  return nullptr;
}

void X11Backend::Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  QueuedMessage m;
  m.message = message;
  m.wparam = wparam;
  m.lparam = lparam;
  WindowRegistry::Get().Post(hwnd, std::move(m));
}

// Equal minimum and maximum sizes tell the window manager that the user can't resize the window.
// The position flags ask it to keep the place the window was created at.
void X11Backend::FixSize(Window xid, int w, int h) {
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PPosition | USPosition | PMinSize | PMaxSize;
  hints->min_width = hints->max_width = w;
  hints->min_height = hints->max_height = h;
  XSetWMNormalHints(display_, xid, hints);
  XFree(hints);
}

// Cuts rounded corners by giving the server a one-bit mask: set pixels belong to the window, the
// rest shows what is behind. A radius of 0 leaves the window rectangular. It takes no lock, so it
// works both from Create and from Move, which holds one.
void X11Backend::ApplyShape(const Native& n) {
  int event_base = 0, error_base = 0;
  if (n.corner_radius <= 0 || !XShapeQueryExtension(display_, &event_base, &error_base)) return;
  const int w = n.rect.width(), h = n.rect.height();
  const Pixmap mask = XCreatePixmap(display_, n.xid, w, h, 1);
  cairo_surface_t* s = cairo_xlib_surface_create_for_bitmap(display_, mask, ScreenOfDisplay(display_, screen_), w, h);
  cairo_t* cr = cairo_create(s);
  // A new pixmap has undefined contents, so it is cleared before the shape is drawn.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // One bit per pixel can't hold partly covered edges, so antialiasing is off.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  RoundedRectPath(cr, 0, 0, w, h, n.corner_radius);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  XShapeCombineMask(display_, n.xid, ShapeBounding, 0, 0, mask, ShapeSet);
  // The server has taken its own copy of the shape by now, so the mask can be freed.
  XFreePixmap(display_, mask);
}

// Makes the window with its hints set but leaves it unmapped; Show maps it later, so the window
// manager sees the hints from the start.
bool X11Backend::Create(HWND hwnd, const NativeWindowParams& params) {
  XSetWindowAttributes a{};
  // Without a background the server doesn't fill exposed areas itself, which would flash before
  // the next frame is drawn.
  a.background_pixmap = None;
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                 StructureNotifyMask;
  // X refuses windows of zero width or height, hence the minimum of 1.
  const int w = std::max(1, params.rect.width()), h = std::max(1, params.rect.height());
  const Window xid = XCreateWindow(display_, root_, params.rect.left, params.rect.top, w, h, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &a);
  if (!xid) return false;

  std::string class_name = platform::Utf16ToUtf8(params.class_name);
  // The same text serves as instance and class name; FindForeign in another process compares the
  // class part.
  XClassHint class_hint{class_name.data(), class_name.data()};
  XSetClassHint(display_, xid, &class_hint);
  // Announcing this protocol makes the window manager send a message on close instead of cutting
  // the connection; Pump turns that message into WM_CLOSE.
  Atom delete_window = Intern("WM_DELETE_WINDOW");
  XSetWMProtocols(display_, xid, &delete_window, 1);
  // The first field says that only the decorations field is meant, and that field is 0: no frame
  // or title bar.
  const MotifHints motif{2, 0, 0, 0, 0};
  const Atom motif_atom = Intern("_MOTIF_WM_HINTS");
  XChangeProperty(display_, xid, motif_atom, motif_atom, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&motif), 5);
  FixSize(xid, w, h);
  Atom type = Intern(params.owner ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL");
  XChangeProperty(display_, xid, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  // Held as a long because the property has format 32, although a pid is an int.
  const long pid = getpid();
  XChangeProperty(display_, xid, Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  Native n;
  n.xid = xid;
  n.rect = params.rect;
  n.corner_radius = params.corner_radius;
  if (params.owner) {
    std::lock_guard lock(mutex_);
    if (const auto it = windows_.find(params.owner); it != windows_.end())
      XSetTransientForHint(display_, xid, it->second.xid);
  }
  n.surface = cairo_xlib_surface_create(display_, xid, DefaultVisual(display_, screen_), w, h);
  ApplyShape(n);
  {
    std::lock_guard lock(mutex_);
    // The entry goes in before SetTitle, which looks the window up by its handle. The lock is
    // released first, as SetTitle takes it again.
    windows_[hwnd] = n;
  }
  SetTitle(hwnd, params.title);
  XFlush(display_);
  return true;
}

// The entry leaves the map under the lock before anything is freed, so Pump and Present on other
// threads stop finding it. A drag in progress for it is dropped too.
void X11Backend::Destroy(HWND hwnd) {
  Native n;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    n = it->second;
    windows_.erase(it);
    if (drag_.hwnd == hwnd) drag_.hwnd = nullptr;
  }
  if (n.surface) cairo_surface_destroy(n.surface);
  XDestroyWindow(display_, n.xid);
  XFlush(display_);
}

// An unknown handle is ignored, so a late call for a destroyed window does nothing.
void X11Backend::Show(HWND hwnd, bool show) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  if (show) {
    XMapRaised(display_, it->second.xid);
    // Without a window manager the position asked for at creation is the one kept; with one,
    // ask again once mapped, as some place new windows themselves.
    XMoveWindow(display_, it->second.xid, it->second.rect.left, it->second.rect.top);
  } else {
    XUnmapWindow(display_, it->second.xid);
  }
  XFlush(display_);
}

void X11Backend::Move(HWND hwnd, const RECT& rect) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  Native& n = it->second;
  // Compared before n.rect is overwritten. A plain move skips the size hints, the surface and the
  // shape.
  const bool resized = n.rect.width() != rect.width() || n.rect.height() != rect.height();
  n.rect = rect;
  // The new limits go out before the resize, because the old equal minimum and maximum would let a
  // window manager refuse it.
  if (resized) FixSize(n.xid, rect.width(), rect.height());
  XMoveResizeWindow(display_, n.xid, rect.left, rect.top, std::max(1, rect.width()), std::max(1, rect.height()));
  if (resized) {
    // Cairo doesn't notice that an X window changed size and would go on clipping to the old one.
    // The shape mask has a fixed size too and is drawn anew.
    cairo_xlib_surface_set_size(n.surface, std::max(1, rect.width()), std::max(1, rect.height()));
    ApplyShape(n);
  }
  XFlush(display_);
}

void X11Backend::Minimize(HWND hwnd) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(hwnd); it != windows_.end()) XIconifyWindow(display_, it->second.xid, screen_);
  XFlush(display_);
}

// The title is stored twice: _NET_WM_NAME holds it as UTF-8 for current window managers, and
// XStoreName sets the older property for those that read only that.
void X11Backend::SetTitle(HWND hwnd, std::u16string_view title) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  const std::string text = platform::Utf16ToUtf8(title);
  XChangeProperty(display_, it->second.xid, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  XStoreName(display_, it->second.xid, text.c_str());
}

void X11Backend::SetIcon(HWND hwnd, cairo_surface_t* image) {
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  // Drawing into a fresh ARGB32 surface gives one known pixel layout whatever format the image
  // came in.
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb);
  // The property holds width, height and then the pixels row by row, one long each. A 16 by 16
  // icon makes 2 + 256 = 258 entries.
  std::vector<long> data{w, h};
  const unsigned char* pixels = cairo_image_surface_get_data(argb);
  const int stride = cairo_image_surface_get_stride(argb);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) data.push_back(*reinterpret_cast<const uint32_t*>(pixels + y * stride + x * 4));
  cairo_surface_destroy(argb);
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  XChangeProperty(display_, it->second.xid, Intern("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void X11Backend::Present(HWND hwnd, cairo_surface_t* frame) {
  cairo_surface_t* target = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    // The extra reference keeps the surface alive while drawing goes on without the lock, should
    // Destroy drop its own meanwhile.
    target = cairo_surface_reference(it->second.surface);
  }
  cairo_t* cr = cairo_create(target);
  // SOURCE replaces the old pixels, alpha included, instead of blending the frame over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, frame, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  XFlush(display_);
}

// Asks the server where the window really is, since a window manager may have moved it, and stores
// the answer. The size is kept from the last known rectangle: an origin of (300, 200) with 400 by
// 300 gives 300, 200, 700, 500. An unknown handle gives an empty rectangle.
RECT X11Backend::Placement(HWND hwnd) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(hwnd);
  if (it == windows_.end()) return RECT{};
  int x = 0, y = 0;
  Window child = 0;
  if (XTranslateCoordinates(display_, it->second.xid, root_, 0, 0, &x, &y, &child)) {
    const int w = it->second.rect.width(), h = it->second.rect.height();
    it->second.rect = RECT{x, y, x + w, y + h};
  }
  return it->second.rect;
}

// A window manager following the EWMH convention leaves one window id in this root property.
// Reading an absent property also reports Success, so the count decides.
bool X11Backend::HasWindowManager() {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display_, root_, Intern("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data) XFree(data);
  return found;
}

// Starts a drag from the press position that Pump stored. With a window manager the move is handed
// over to it; without one, drag_ is filled in and Pump moves the window on each motion.
void X11Backend::BeginMove(HWND hwnd) {
  Native n;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    n = it->second;
  }
  if (HasWindowManager()) {
    // The window manager moves it (and knows the screen's edges and snapping).
    XUngrabPointer(display_, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = n.xid;
    e.xclient.message_type = Intern("_NET_WM_MOVERESIZE");
    e.xclient.format = 32;
    // The fields are the root position of the press, the kind of move, the button, and 1 for a
    // request from a normal application.
    e.xclient.data.l[0] = n.press_root_x;
    e.xclient.data.l[1] = n.press_root_y;
    e.xclient.data.l[2] = kNetWmMoveResizeMove;
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;
    // The request goes to the root window with these masks because that is where a window manager
    // listens.
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display_);
    return;
  }
  std::lock_guard lock(mutex_);
  // The starting rectangle is kept so that later positions are worked out from it, not from the
  // previous step.
  drag_ = Drag{hwnd, n.press_root_x, n.press_root_y, n.rect};
}

// This is the full screen; space taken by panels or docks is not subtracted.
RECT X11Backend::WorkArea() {
  return RECT{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
}

// Reads the root window back from the server and converts it to a 32-bit image that the caller
// must destroy. Null when the server gives no image.
cairo_surface_t* X11Backend::CaptureScreen() {
  const int w = DisplayWidth(display_, screen_), h = DisplayHeight(display_, screen_);
  XImage* image = XGetImage(display_, root_, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return nullptr;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* pixels = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  // Scales one colour channel to 0..255 from its bit mask. With the mask 0xF800 the shift is 11
  // and max is 31, so a stored 16 becomes 16 * 255 / 31 = 131.
  const auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
    // An empty mask has no lowest set bit, and the search below would not end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / max);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      *reinterpret_cast<uint32_t*>(pixels + y * stride + x * 4) =
          (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) | channel(p, image->blue_mask);
    }
  // The pixels were written behind cairo's back, so it has to be told.
  cairo_surface_mark_dirty(out);
  XDestroyImage(image);
  return out;
}

int X11Backend::EventFd() { return ConnectionNumber(display_); }

// Xlib may already have read events into its own queue while waiting for a reply. The socket
// doesn't signal those, so a loop that waits on EventFd must check here before it sleeps.
bool X11Backend::HasPendingEvents() { return XEventsQueued(display_, QueuedAlready) > 0; }

// Turns X events into window messages and posts them to each window's own thread, whichever thread
// pumps. Events for windows not in the map, such as one just destroyed, are skipped.
void X11Backend::Pump() {
  const Atom delete_window = Intern("WM_DELETE_WINDOW");
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    const HWND hwnd = Lookup(e.xany.window);
    if (!hwnd) continue;
    switch (e.type) {
      case Expose:
        // count tells how many more expose events follow; a repaint covers the whole window, so
        // the last one is enough.
        if (e.xexpose.count == 0) Post(hwnd, WM_PAINT, 0, 0);
        break;
      case ButtonPress:
        if (e.xbutton.button != Button1) break;
        {
          std::lock_guard lock(mutex_);
          if (const auto it = windows_.find(hwnd); it != windows_.end()) {
            // Stored before the message is posted, so BeginMove finds the position when the
            // window's thread handles the press.
            it->second.press_root_x = e.xbutton.x_root;
            it->second.press_root_y = e.xbutton.y_root;
          }
        }
        Post(hwnd, WM_LBUTTONDOWN, 0, MakePointParam(e.xbutton.x, e.xbutton.y));
        break;
      case ButtonRelease:
        if (e.xbutton.button != Button1) break;
        {
          std::lock_guard lock(mutex_);
          // Letting go of the button ends a drag; the release is still posted to the window.
          drag_.hwnd = nullptr;
        }
        Post(hwnd, WM_LBUTTONUP, 0, MakePointParam(e.xbutton.x, e.xbutton.y));
        break;
      case MotionNotify: {
        // Only the last of a burst of motions matters.
        while (XCheckTypedWindowEvent(display_, e.xany.window, MotionNotify, &e)) {
        }
        // While a window is dragged its motions move it and are not posted.
        std::unique_lock lock(mutex_);
        if (drag_.hwnd == hwnd) {
          const auto it = windows_.find(hwnd);
          if (it != windows_.end()) {
            // Offsets are measured from the press in root coordinates, which don't shift as the
            // window moves. Pressed at 250 with the left edge at 100, a pointer at 270 puts the
            // edge at 120.
            const int dx = e.xmotion.x_root - drag_.start_root_x, dy = e.xmotion.y_root - drag_.start_root_y;
            const RECT& s = drag_.start_rect;
            it->second.rect = RECT{s.left + dx, s.top + dy, s.right + dx, s.bottom + dy};
            XMoveWindow(display_, it->second.xid, s.left + dx, s.top + dy);
          }
          break;
        }
        // Released before Post, so the registry's lock isn't taken while this one is held.
        lock.unlock();
        Post(hwnd, WM_MOUSEMOVE, 0, MakePointParam(e.xmotion.x, e.xmotion.y));
        break;
      }
      case LeaveNotify:
        Post(hwnd, WM_MOUSELEAVE, 0, 0);
        break;
      case ClientMessage:
        // The close carries 0 as its result, so a modal box shut this way makes ShowModal return 0
        // unless OnClose keeps it open.
        if (static_cast<Atom>(e.xclient.data.l[0]) == delete_window) Post(hwnd, WM_CLOSE, 0, 0);
        break;
      default:
        break;
    }
  }
  XFlush(display_);
}

// Gathers the root's children and their children, then compares class names. The list is only a
// snapshot: a window that has vanished since, or has no class, fails XGetClassHint and is passed
// over.
std::optional<uint64_t> X11Backend::FindForeign(std::u16string_view class_name) {
  const std::string wanted = platform::Utf16ToUtf8(class_name);
  std::vector<Window> candidates;
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, root_, &root_return, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      candidates.push_back(children[i]);
      // A reparenting window manager puts the client one level down, in its frame.
      Window* inner = nullptr;
      unsigned int inner_count = 0;
      if (XQueryTree(display_, children[i], &root_return, &parent, &inner, &inner_count)) {
        candidates.insert(candidates.end(), inner, inner + inner_count);
        if (inner) XFree(inner);
      }
    }
    if (children) XFree(children);
  }
  for (const Window w : candidates) {
    // This process's own windows carry the same class names, so they are left out.
    if (Lookup(w)) continue;
    XClassHint hint{};
    if (!XGetClassHint(display_, w, &hint)) continue;
    const bool match = hint.res_class && wanted == hint.res_class;
    // Xlib allocated both strings; they are freed before the match can return.
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (match) return static_cast<uint64_t>(w);
  }
  return std::nullopt;
}

// Raises the window and asks the window manager to activate it, which a plain raise doesn't do.
// Requests to the server are not answered, so true means they were sent, not that the window came
// forward.
bool X11Backend::ShowForeign(uint64_t id) {
  const Window w = static_cast<Window>(id);
  XMapRaised(display_, w);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = Intern("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display_);
  return true;
}

}  // namespace DuiLib::detail
