// Toasts through the desktop's notification service (libnotify).
#pragma once

#include "platform/wintoast/toast_kit.h"

namespace WinToastLib {

class NotifyBackend : public ToastBackend {
 public:
  ~NotifyBackend() override;
  // Needs a session bus with a notification service on it.
  bool Initialize(const std::u16string& app_name, const std::u16string& app_id) override;
  bool Show(const std::u16string& app_name, const WinToastTemplate& toast) override;

 private:
  bool initialized_ = false;
};

}  // namespace WinToastLib
