// Toasts through the toast kit.
#include "src/toast/system_toast.h"

#include <mutex>

#include "foundation/logger.h"

namespace system_toast {
namespace {

// Serves both as the display name and as the app user model ID.
constexpr char16_t kAppName[] = u"沃岚星匣安装器";

}  // namespace

bool InitWinToast() {
  static std::once_flag once;
  static bool initialized = false;
  // Both names must be set before initialize, which needs them. A failed attempt is not repeated:
  // later calls return the same false.
  std::call_once(once, [] {
    WinToastLib::WinToast* kit = WinToastLib::WinToast::instance();
    kit->setAppName(kAppName);
    kit->setAppUserModelId(kAppName);
    initialized = kit->initialize();
  });
  return initialized;
}

void ShowToast(const std::u16string& first_line, const std::u16string& second_line) {
  if (!InitWinToast()) {
    VLOG("WinToast::initialize fail");
    return;
  }
  // The template has two text fields, matching the two lines set below.
  WinToastLib::WinToastTemplate toast(2);
  toast.setTextField(first_line, WinToastLib::WinToastTemplate::TextField::kFirstLine);
  toast.setTextField(second_line, WinToastLib::WinToastTemplate::TextField::kSecondLine);
  toast.setDuration(WinToastLib::WinToastTemplate::Duration::kLong);
  toast.setAudioOption(WinToastLib::WinToastTemplate::AudioOption::kDefault);
  toast.setAudioPath(WinToastLib::AudioSystemFile::kDefaultSound);
  // Each toast gets a handler of its own, which is not kept here. A result of 0 means the toast
  // was not shown.
  if (WinToastLib::WinToast::instance()->showToast(toast, new WinToastHandler()) == 0) VLOG("showToast fail");
}

}  // namespace system_toast
