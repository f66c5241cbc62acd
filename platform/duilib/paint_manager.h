// The kit's paint manager. Its static part is the process-wide set-up (module instance, resource
// folder, the skin zip in memory); each window has one instance, which holds the window's
// control tree, its fonts and window attributes, the hot and pushed controls, the notifiers
// and the control timers, lays the tree out and renders it.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/duilib/control.h"
#include "platform/duilib/notify.h"
#include "platform/duilib/painter.h"
#include "platform/duilib/ui_defs.h"
#include "platform/resources.h"

namespace DuiLib {

class COptionUI;

// How the kit finds its layouts: files in the resource folder, or a zip held in memory.
enum class UILIB_RESOURCETYPE { UILIB_FILE = 1, UILIB_ZIP = 2, UILIB_RESOURCE = 3, UILIB_ZIPRESOURCE = 4 };

// What a layout says about its window.
struct WindowAttributes {
  SIZE size{400, 300};
  SIZE max_size{};
  // The strip at the top by which the window is dragged (its height is the caption's bottom).
  RECT caption;
  SIZE round_corner{};
  bool shadow = false;
};

class CPaintManagerUI {
 public:
  static void SetInstance(platform::ModuleHandle instance);
  static void SetResourcePath(std::u16string_view folder);
  static void SetResourceType(UILIB_RESOURCETYPE type);
  // The skin zip's bytes, which must live as long as the process (a resource does).
  static void SetResourceZip(const void* data, size_t size);

  static platform::ModuleHandle GetInstance();
  static std::u16string GetResourcePath();
  static UILIB_RESOURCETYPE GetResourceType();
  static std::basic_string_view<unsigned char> GetResourceZip();

  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void Init(HWND hwnd) { hwnd_ = hwnd; }
  HWND GetPaintWindow() const { return hwnd_; }

  // Takes the control tree, the fonts and the window attributes of a layout.
  void AttachDialog(std::unique_ptr<CControlUI> root, std::map<int, FontSpec> fonts, FontSpec default_font,
                    const WindowAttributes& attributes);
  CControlUI* GetRoot() const { return root_.get(); }
  const WindowAttributes& GetWindowAttributes() const { return attributes_; }

  // The first control of that name, depth first; null when there is none.
  CControlUI* FindControl(std::u16string_view name) const;
  // The same with a kind check: null as well when the control is not of kind T (or derived).
  template <typename T>
  T* FindControl(std::u16string_view name) const {
    return dynamic_cast<T*>(FindControl(name));
  }
  // The topmost clickable control under the point, whatever its state; null over the rest.
  CControlUI* FindControlAt(int x, int y);
  bool IsCaptionPoint(int x, int y);

  void AddNotifier(INotifyUI* notifier);
  void SendNotify(CControlUI* sender, std::string_view type, WPARAM wparam = 0, LPARAM lparam = 0);

  // Control timers on the window's thread: a "timer" notification with the control as sender
  // and the id in wParam every period, also while a modal box runs. False off that thread.
  bool SetTimer(CControlUI* control, UINT id, UINT elapse_ms);
  bool KillTimer(CControlUI* control, UINT id);
  void KillTimer(CControlUI* control);

  FontSpec GetFont(int id) const;

  void Invalidate() { invalid_ = true; }
  void NeedUpdate() { need_update_ = invalid_ = true; }
  bool IsInvalid() const { return invalid_; }
  void SetClientSize(SIZE size);
  SIZE GetClientSize() const { return client_; }
  // Lays the tree out when something changed since.
  void UpdateLayout();
  // Renders the whole client area, dimmed while a modal box is over the window; the frame
  // belongs to the manager.
  cairo_surface_t* Render(bool dimmed = false);

  // Mouse input (client coordinates in lParam) and the window's timers; true when it was one.
  // A press on the caption outside every control asks for a move (caption_press).
  bool HandleInput(UINT message, WPARAM wparam, LPARAM lparam, bool& caption_press);
  void OnTimer(const void* control, UINT id);

  // Controls tell it when they go away or cannot be hot or pushed any more.
  void ForgetControl(CControlUI* control);
  void ForgetControlState(CControlUI* control);
  void ClearGroup(std::u16string_view group, COptionUI* except);

 private:
  bool Owns(const CControlUI* ancestor, const CControlUI* control) const;

  HWND hwnd_ = nullptr;
  std::unique_ptr<CControlUI> root_;
  std::map<int, FontSpec> fonts_;
  FontSpec default_font_;
  WindowAttributes attributes_;
  std::vector<INotifyUI*> notifiers_;
  CControlUI* hot_ = nullptr;
  CControlUI* pushed_ = nullptr;
  SIZE client_{};
  bool invalid_ = true;
  bool need_update_ = true;
  cairo_surface_t* frame_ = nullptr;
};

}  // namespace DuiLib
