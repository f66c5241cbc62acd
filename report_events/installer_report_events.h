// The installer's own report events: the common parameters every installer event carries,
// and the events of the install's stages, its errors, self-update and the store-client start.
#pragma once

#include <cstdint>
#include <map>
#include <string>

using ReportParams = std::map<std::string, std::string>;

// "appid", "apptype", "channel_id", "build_id", "installer_version", "from_source",
// "new_install", "exp_id", "sdk_product" and "engine_type" from the process-wide configuration.
void AddInstallerCommonParams(ReportParams& params);

// "rk_error" with the run's exit code, details, messages and duration.
void ReportInstallError(const ReportParams& extra);
// "installer_update" for one step of the self-update.
void ReportUpdateStep(int32_t step, bool success);
void ReportDownloadComplete();
void ReportInstallComplete();
// The stage events of a failed (result "-1") or stopped (result "-2") task.
void ReportStageFailed(int32_t state);
void ReportStageStopped(int32_t state);
// "installer_launch_store" with the pseudo-protocol URL used.
void ReportLaunchStore(bool success, const std::string& protocol);
