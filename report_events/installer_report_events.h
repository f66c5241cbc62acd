// The installer's own report events: the common parameters every installer event carries,
// and the events of the install's stages, its errors, self-update and the store-client start.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

using ReportParams = std::map<std::string, std::string>;

// What the installer's events say of the run, read at the moment of each event. The engine
// owns these facts; start-up hands in the function that reads them (SetInstallerRunFacts).
struct InstallerRunFacts {
  // The common parameters.
  std::string app_id;
  uint32_t app_type = 0;
  uint64_t channel_id = 0;
  uint64_t build_id = 0;
  std::string installer_version;
  std::string install_json;  // "from_source"
  bool product_installed = false;
  std::string exp_id;
  std::string sdk_product;
  uint32_t engine_type = 0;
  // What the person chose: the authorisation box, and the install configuration's shortcuts
  // and auto-start (the custom card's options).
  bool authorize_option = false;
  bool create_start_menu_link = true;
  bool create_desktop_link = true;
  bool auto_start_market = true;
  // The outcome so far.
  bool sdk_window = false;
  std::string current_component;
  int32_t exit_code = 0;
  std::array<int32_t, 4> detail_codes{};
  std::array<std::string, 3> error_messages;
  int64_t install_duration_ticks = 0;  // 100 ns
};

// The source of the facts; until one is set every event carries the defaults above.
void SetInstallerRunFacts(InstallerRunFacts (*source)());
// The facts as the source gives them now.
InstallerRunFacts CurrentInstallerRunFacts();
// "popup_sdk_install" in the SDK window, else "popup_install".
std::string PageId(const InstallerRunFacts& facts);
// The install's duration in milliseconds, as "duration_time" carries it.
std::string DurationMs(const InstallerRunFacts& facts);

// The stage whose end an event reports.
enum class InstallStage { kDownload, kInstall };

// "appid", "apptype", "channel_id", "build_id", "installer_version", "from_source",
// "new_install", "exp_id", "sdk_product" and "engine_type" of the run.
void AddInstallerCommonParams(ReportParams& params);

// The named event with the given parameters and the common ones.
void ReportInstallerEvent(const std::string& name, ReportParams params = {});

// "rk_error" with the run's exit code, details, messages and duration.
void ReportInstallError(const ReportParams& extra);
// "installer_update" for one step of the self-update.
void ReportUpdateStep(int32_t step, bool success);
void ReportDownloadComplete();
void ReportInstallComplete();
// The stage event of a failed (result "-1") or stopped (result "-2") task.
void ReportStageFailed(InstallStage stage);
void ReportStageStopped(InstallStage stage);
// "installer_launch_store" with the pseudo-protocol URL used.
void ReportLaunchStore(bool success, const std::string& protocol);
