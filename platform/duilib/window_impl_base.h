// The base of the kit's windows: a window built from a layout of the skin, its window procedure
// (close with the OnClose veto, control timers, mouse input, custom messages), the modal loop,
// and the calls that other threads may make on it (Close, ShowWindow, PostMessage).
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/duilib/notify.h"
#include "platform/duilib/paint_manager.h"
#include "platform/duilib/ui_defs.h"

namespace DuiLib {

class WindowImplBase : public INotifyUI {
 public:
  WindowImplBase();
  // Destroys a window that is still there.
  ~WindowImplBase() override;
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  // The class name other processes find the window by, and its layout in the skin.
  virtual std::u16string GetWindowClassName() const = 0;
  virtual std::u16string GetSkinFile() = 0;
  // Runs during Create, once the control tree exists.
  virtual void InitWindow() {}
  void Notify(TNotifyUI&) override {}
  // Every WM_CLOSE: leaving bHandled false lets the window be destroyed, true keeps it.
  virtual LRESULT OnClose(UINT message, WPARAM wparam, LPARAM lparam, BOOL& bHandled);
  // Sees every message first; bHandled true stops the kit's own handling.
  virtual LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& bHandled);
  // The window procedure.
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // After the window is gone (the object still is).
  virtual void OnFinalMessage(HWND) {}
  // A message that was still queued when the window went: its sender's payload can be freed.
  virtual void OnDiscardedMessage(UINT, WPARAM, LPARAM) {}

  // Builds the window from its layout (the layout's size when cx and cy are 0; centred on the
  // screen at CW_USEDEFAULT). The parent becomes the window's owner. Null on failure, with the
  // reason in GetCreateError.
  HWND Create(HWND parent, std::u16string_view title, uint32_t style, uint32_t ex_style, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = 0, int cy = 0);
  HWND GetHWND() const { return hwnd_.load(); }
  const std::string& GetCreateError() const { return create_error_; }

  void CenterWindow();
  // Shows the window and runs the message loop until it is destroyed; its owner takes no input
  // meanwhile, but every message and timer of the thread is still handled. Returns the result
  // that closed it (0 when it went with its owner).
  UINT ShowModal();
  // Posts WM_CLOSE with the result: any thread; OnClose decides on the window's thread.
  void Close(UINT result = IDOK);
  // Any thread (another thread's call is queued for the window's thread).
  void ShowWindow(bool show = true, bool take_focus = true);
  void ResizeClient(int cx, int cy);
  void SetIcon(UINT resource_id);
  // Any thread; false when the window is gone.
  bool PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  // The window's thread only: the window procedure, called at once.
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  // The window's thread only. Owned windows go first.
  void DestroyWindow(UINT result = 0);

  CPaintManagerUI& GetPaintManager() { return pm_; }
  // The window's place on the screen.
  RECT GetWindowRect() const;

 protected:
  CPaintManagerUI pm_;

 private:
  std::atomic<HWND> hwnd_{nullptr};
  std::u16string title_;
  std::string create_error_;
  RECT rect_;
  UINT result_ = 0;
  bool destroying_ = false;
};

}  // namespace DuiLib
