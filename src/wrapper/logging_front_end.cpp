// Logging bodies for the front ends that are not part of the program yet.
#include "src/wrapper/logging_front_end.h"

#include "foundation/logger.h"

void LoggingFrontEnd::Exec() { VLOG("{}: not part of this build, nothing to install", name_); }

void LoggingFrontEnd::OnInstallNotify(const InstallNotifyInfo& info) { HandleInstallNotify(info); }

void LoggingFrontEnd::OnAppNotify(const InstallerAppInstallState& state) { HandleAppNotify(state); }

void LoggingFrontEnd::HandleInstallNotify(const InstallNotifyInfo& info) {
  VLOG("{}: install state {}", name_, static_cast<int32_t>(info.state));
}

void LoggingFrontEnd::HandleAppNotify(const InstallerAppInstallState& state) {
  VLOG("{}: app {} state {}", name_, state.app_id, state.state);
}
