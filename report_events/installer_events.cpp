// Logging bodies until the installer's report events are built in.
#include "report_events/installer_events.h"

#include "foundation/logger.h"

void ReportUpdateStep(int32_t step, bool success) { VLOG("installer_update step {} result {}", step, success ? 1 : 0); }

void ReportInstallError(const std::map<std::string, std::string>& extra_params) {
  VLOG("rk_error ({} extra parameters)", extra_params.size());
}
