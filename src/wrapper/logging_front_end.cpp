// Logging bodies for the front ends that are not part of the program yet.
#include "src/wrapper/logging_front_end.h"

#include "foundation/logger.h"
#include "src/global_config.h"

void LoggingFrontEnd::Exec() {
  // Nothing is installed, so the run must not end as a success.
  int32_t none = kExitSuccess;
  g_global_config->exit_code.compare_exchange_strong(none, kExitTaskNotRun);
  VLOG("{}: not part of this build, nothing installed; use --mode=2 for the silent install (exit code {})", name_,
       g_global_config->exit_code.load());
}

void LoggingFrontEnd::OnInstallNotify(const InstallNotifyInfo& info) { HandleInstallNotify(info); }

void LoggingFrontEnd::OnAppNotify(const InstallerAppInstallState& state) { HandleAppNotify(state); }

void LoggingFrontEnd::HandleInstallNotify(const InstallNotifyInfo& info) {
  VLOG("{}: install state {}", name_, static_cast<int32_t>(info.state));
}

void LoggingFrontEnd::HandleAppNotify(const InstallerAppInstallState& state) {
  VLOG("{}: app {} state {}", name_, state.app_id, state.state);
}
