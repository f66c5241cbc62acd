// Building the installer's events from the run's facts.
#include "report_events/installer_report_events.h"

#include <atomic>

#include "report_events/report_mgr.h"

namespace {

// Turns the run's facts into string maps and hands them to ReportMgr as named events. An event's
// own keys are built first, then Send lays the common ones over them and reports. Each event asks
// the source function anew and takes all its facts from that one snapshot. The source has to be
// set before the first event, or that event carries default facts; the pointer is atomic so that
// setting and reporting may happen on different threads.
std::atomic<InstallerRunFacts (*)()> g_facts_source{nullptr};

// Plain assignment: a common key replaces one of the same name that the caller put in.
void AddCommonParams(const InstallerRunFacts& f, ReportParams& params) {
  params["appid"] = f.app_id;
  params["apptype"] = std::to_string(f.app_type);
  params["channel_id"] = std::to_string(f.channel_id);
  params["build_id"] = std::to_string(f.build_id);
  params["installer_version"] = f.installer_version;
  params["from_source"] = f.install_json;
  params["new_install"] = f.product_installed ? "0" : "1";
  params["exp_id"] = f.exp_id;
  params["sdk_product"] = f.sdk_product;
  params["engine_type"] = std::to_string(f.engine_type);
}

void Send(const std::string& name, const InstallerRunFacts& facts, ReportParams params) {
  AddCommonParams(facts, params);
  ReportMgr::GetInstance().Report(name, params);
}

const char* StageEvent(InstallStage stage) {
  return stage == InstallStage::kDownload ? "installer_download_complete" : "installer_install_complete";
}

void ReportStageEnd(const char* name, const char* result) {
  const InstallerRunFacts facts = CurrentInstallerRunFacts();
  // The error code is the run's exit code at this moment; it is not derived from the result text.
  Send(name, facts, {{"error_code", std::to_string(facts.exit_code)}, {"result", result}});
}

}  // namespace

void SetInstallerRunFacts(InstallerRunFacts (*source)()) { g_facts_source.store(source); }

InstallerRunFacts CurrentInstallerRunFacts() {
  // Loaded once, so that the null check and the call use the same pointer even if another thread
  // sets a new one in between.
  const auto source = g_facts_source.load();
  return source ? source() : InstallerRunFacts{};
}

std::string PageId(const InstallerRunFacts& facts) { return facts.sdk_window ? "popup_sdk_install" : "popup_install"; }

// 10,000 ticks of 100 ns make a millisecond, and the remainder is cut off: 25,999 ticks give "2".
std::string DurationMs(const InstallerRunFacts& facts) { return std::to_string(facts.install_duration_ticks / 10'000); }

void AddInstallerCommonParams(ReportParams& params) { AddCommonParams(CurrentInstallerRunFacts(), params); }

void ReportInstallerEvent(const std::string& name, ReportParams params) { Send(name, CurrentInstallerRunFacts(), std::move(params)); }

void ReportInstallError(const ReportParams& extra) {
  const InstallerRunFacts f = CurrentInstallerRunFacts();
  // The extras go in first, so the fixed keys below win over extras of the same name.
  ReportParams params = extra;
  params["page_id"] = PageId(f);
  params["card_id"] = "installing_card";
  params["current_component"] = f.current_component;
  params["error_code"] = std::to_string(f.exit_code);
  // Gives "detail_code_0" to "detail_code_3", zero codes included.
  for (size_t i = 0; i < f.detail_codes.size(); ++i)
    params["detail_code_" + std::to_string(i)] = std::to_string(f.detail_codes[i]);
  params["error_message"] = f.error_messages[0];
  params["error_message_1"] = f.error_messages[1];
  params["error_message_2"] = f.error_messages[2];
  params["duration_time"] = DurationMs(f);
  Send("rk_error", f, std::move(params));
}

void ReportUpdateStep(int32_t step, bool success) {
  ReportInstallerEvent("installer_update", {{"update_step", std::to_string(step)}, {"result", success ? "1" : "0"}});
}

void ReportDownloadComplete() { ReportStageEnd("installer_download_complete", "0"); }

void ReportInstallComplete() { ReportStageEnd("installer_install_complete", "0"); }

void ReportStageFailed(InstallStage stage) { ReportStageEnd(StageEvent(stage), "-1"); }

void ReportStageStopped(InstallStage stage) { ReportStageEnd(StageEvent(stage), "-2"); }

void ReportLaunchStore(bool success, const std::string& protocol) {
  ReportInstallerEvent("installer_launch_store", {{"result", success ? "1" : "0"}, {"protocol", protocol}});
}
