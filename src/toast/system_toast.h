// The installer's two-line toast notifications, under the app name "沃岚星匣安装器".
#pragma once

#include <string>

#include "platform/wintoast/toast_kit.h"

namespace system_toast {

// Given to the kit with each toast; the installer does nothing when a toast is clicked,
// dismissed or fails.
class WinToastHandler : public WinToastLib::IWinToastHandler {
 public:
  void toastActivated() const override {}
  void toastActivated(int) const override {}
  void toastDismissed(DismissalReason) const override {}
  void toastFailed() const override {}
};

// Names the program to the kit and initialises it, once per process (later callers wait for the
// first); the answer is kept for the life of the process.
bool InitWinToast();

// Shows a toast with two lines of text, from any thread. A toast that cannot be shown is logged;
// the caller goes on either way.
void ShowToast(const std::u16string& first_line, const std::u16string& second_line);

}  // namespace system_toast
