// Building the installer's events from the process-wide configuration.
#include "report_events/installer_report_events.h"

#include "report_events/report_mgr.h"
#include "src/global_config.h"

namespace {

void Send(const std::string& name, ReportParams params) {
  AddInstallerCommonParams(params);
  ReportMgr::GetInstance().Report(name, params);
}

std::string ExitCodeText() { return std::to_string(g_global_config->exit_code.load()); }

// The download stage's states (Init, Active, Complete) report as the download's event.
const char* StageEvent(int32_t state) {
  return state >= 2 && state <= 4 ? "installer_download_complete" : "installer_install_complete";
}

}  // namespace

void AddInstallerCommonParams(ReportParams& params) {
  const GlobalConfig& g = *g_global_config;
  const InstallConfig& c = g.install_config;
  params["appid"] = c.app_id;
  params["apptype"] = std::to_string(c.app_type);
  params["channel_id"] = std::to_string(c.channel_id);
  params["build_id"] = std::to_string(c.build_id);
  params["installer_version"] = c.version;
  params["from_source"] = g.install_json_copy;
  params["new_install"] = IsProductInstalled() ? "0" : "1";
  params["exp_id"] = g.exp_id.Get();
  params["sdk_product"] = g.sdk_product;
  params["engine_type"] = std::to_string(g.engine_type);
}

void ReportInstallError(const ReportParams& extra) {
  const GlobalConfig& g = *g_global_config;
  ReportParams params = extra;
  params["page_id"] = g.install_ui == 1 ? "popup_sdk_install" : "popup_install";
  params["card_id"] = "installing_card";
  params["current_component"] = g.current_component.Get();
  params["error_code"] = ExitCodeText();
  params["detail_code_0"] = std::to_string(g.detail_code_0.load());
  params["detail_code_1"] = std::to_string(g.detail_code_1.load());
  params["detail_code_2"] = std::to_string(g.detail_code_2.load());
  params["detail_code_3"] = std::to_string(g.detail_code_3.load());
  params["error_message"] = g.error_message.Get();
  params["error_message_1"] = g.error_message_1.Get();
  params["error_message_2"] = g.error_message_2.Get();
  params["duration_time"] = std::to_string(g.install_duration.load() / 10'000);
  Send("rk_error", std::move(params));
}

void ReportUpdateStep(int32_t step, bool success) {
  Send("installer_update", {{"update_step", std::to_string(step)}, {"result", success ? "1" : "0"}});
}

void ReportDownloadComplete() {
  Send("installer_download_complete", {{"error_code", ExitCodeText()}, {"result", "0"}});
}

void ReportInstallComplete() {
  Send("installer_install_complete", {{"error_code", ExitCodeText()}, {"result", "0"}});
}

void ReportStageFailed(int32_t state) { Send(StageEvent(state), {{"error_code", ExitCodeText()}, {"result", "-1"}}); }

void ReportStageStopped(int32_t state) { Send(StageEvent(state), {{"error_code", ExitCodeText()}, {"result", "-2"}}); }

void ReportLaunchStore(bool success, const std::string& protocol) {
  Send("installer_launch_store", {{"result", success ? "1" : "0"}, {"protocol", protocol}});
}
