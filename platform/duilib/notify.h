// Notifications from controls to their window: "click", "selectchanged", "timer", "windowinit".
#pragma once

#include <string>

#include "platform/duilib/ui_defs.h"

namespace DuiLib {

class CControlUI;

struct TNotifyUI {
  std::string sType;
  CControlUI* pSender = nullptr;
  // "timer": the timer id.
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

}  // namespace DuiLib
