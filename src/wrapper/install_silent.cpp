// The silent front end and the shortcut and store-start actions the windows share with it.
#include "src/wrapper/install_silent.h"

#include <string>

#include "foundation/logger.h"
#include "foundation/registry_mark.h"
#include "foundation/shortcut.h"
#include "report_events/installer_report_events.h"
#include "src/global_config.h"
#include "src/tool/launch_market.h"
#include "src/tool/store_shortcut.h"

namespace {

// Runs an install without a window and blocks until it ends. Exec starts the worker and waits on
// done_cv_; HandleInstallNotify records the outcome and ends the wait through SignalDone, as Exit
// does when a stop arrives. Once awake, Exec makes the shortcuts only when succeeded_ was set.
// CreateSdkShortcuts and LaunchStore work from the global configuration alone.
constexpr char16_t kDesktopLinkMark[] = u"velmora.sdk.desktop_link.mark";

void ReportCommonAction(const char* state) { ReportInstallerEvent("common_action", {{"state", state}}); }

}  // namespace

InstallSilent::InstallSilent() = default;
InstallSilent::~InstallSilent() = default;

void InstallSilent::Exec() {
  VLOG("silent front end: install action {}", g_global_config->install_action);
  ReportCommonAction("start");
  // An installed product counts as a finished task: Done takes the normal way through the handler,
  // which may start the store client, and the early return skips the shortcuts.
  if (IsProductInstalled()) {
    InstallNotifyInfo done;
    done.state = InstallState::Done;
    OnInstallNotify(done);
    return;
  }
  if (StartWorker()) {
    std::unique_lock lock(done_mutex_);
    // The predicate covers a task that ends before the wait begins, and spurious wake-ups.
    done_cv_.wait(lock, [this] { return finished.load(); });
  } else {
    // No task ran: a stop that came first, or no thread for it. Neither reads as a success.
    const int32_t code = finished.load() ? kExitStoppedByUser : kExitTaskNotRun;
    int32_t none = kExitSuccess;
    // Replaces only a success code; a code set earlier stays.
    g_global_config->exit_code.compare_exchange_strong(none, code);
    VLOG("install task not started, exit code {}", g_global_config->exit_code.load());
    ReportInstallError({});
  }
  Exit();
  // Shortcuts point into the installed product: none after a task that failed or was stopped.
  if (g_global_config->install_action != 1 && succeeded_) CreateSdkShortcuts();
}

void InstallSilent::Exit() {
  InstallWrapper::Exit();
  SignalDone();
}

void InstallSilent::HandleInstallNotify(const InstallNotifyInfo& info) {
  switch (info.state) {
    case InstallState::Done:
      // Set before SignalDone wakes Exec, which reads it to decide on the shortcuts.
      succeeded_ = true;
      ReportCommonAction("complete");
      if (g_global_config->install_config.pullup_type != 0) LaunchStore();
      SignalDone();
      break;
    case InstallState::InstallError:
    case InstallState::Removed:
      ReportInstallError({});
      SignalDone();
      break;
    default:
      break;
  }
}

void InstallSilent::SignalDone() {
  std::lock_guard lock(done_mutex_);
  // Changed under the mutex although it is atomic: otherwise it could change between the waiter's
  // test and its sleep, and the wake-up would be lost.
  finished.exchange(true);
  done_cv_.notify_all();
}

void CreateSdkShortcuts() {
  const InstallConfig& config = g_global_config->install_config;
  RegistryMark desktop_mark(kDesktopLinkMark);
  // Switching the link off sets the mark with no shortcut made, so later runs make none either.
  // Otherwise the mark follows a successful creation, and a failed one is tried again next time.
  if (g_global_config->desktop_link_changed && config.create_desktop_link == 0) {
    desktop_mark.Set();
  } else if (!desktop_mark.IsSet() && config.create_desktop_link == 1) {
    if (CreateStoreShortcut(CreateDesktopShortcut, 2)) desktop_mark.Set();
  }
  if (config.create_start_menu_link == 1) CreateStoreShortcut(CreateStartMenuShortcut, 4);
}

void LaunchStore() {
  std::string url = g_global_config->install_config.client_pseudo_protocol;
  bool ok;
  if (!url.empty()) {
    ok = LaunchMarketEx(url);
  } else if (IsNeedPullupApp()) {
    ok = LaunchCallAppAutoAdaptiveEnv(url);
  } else {
    ok = LaunchWindowActive(url);
  }
  ReportLaunchStore(ok, url);
}
