// The installer's events carry the run's configuration and outcome under their fixed keys.
#include "report_events/installer_report_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "report_events/report_mgr.h"
#include "src/global_config.h"

namespace {

struct Seen {
  std::string name;
  ReportParams params;
};

std::vector<Seen> Capture(const std::function<void()>& action) {
  std::vector<Seen> seen;
  ReportMgr::GetInstance().SetObserver(
      [&](const std::string& name, const ReportParams& params) { seen.push_back({name, params}); });
  action();
  ReportMgr::GetInstance().SetObserver(nullptr);
  return seen;
}

TEST(InstallerReportEvents, ErrorEventCarriesOutcomeAndCommonParameters) {
  g_global_config->install_config.channel_id = 80000;
  g_global_config->exit_code = kExitSetupFailed;
  g_global_config->detail_code_0 = 1603;
  g_global_config->current_component = std::string("velmora_engine");
  g_global_config->install_duration = 25'000'000;  // 2.5 s in 100 ns ticks
  g_global_config->install_config.source_trace = "VelmoraSdk";
  g_global_config->install_json_copy = R"({"channel_id": 80000, "client_pseudo_protocol": ""})";
  const auto seen = Capture([] { ReportInstallError({{"extra", "x"}}); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "rk_error");
  const ReportParams& p = seen[0].params;
  EXPECT_EQ(p.at("error_code"), "3");
  EXPECT_EQ(p.at("detail_code_0"), "1603");
  EXPECT_EQ(p.at("current_component"), "velmora_engine");
  EXPECT_EQ(p.at("duration_time"), "2500");
  EXPECT_EQ(p.at("card_id"), "installing_card");
  EXPECT_EQ(p.at("page_id"), "popup_install");
  EXPECT_EQ(p.at("channel_id"), "80000");
  EXPECT_EQ(p.at("extra"), "x");
  EXPECT_EQ(p.at("from_source"), R"({"channel_id": 80000, "client_pseudo_protocol": ""})");  // not the trace
  for (const char* key : {"appid", "apptype", "build_id", "installer_version", "from_source", "new_install", "exp_id",
                          "sdk_product", "engine_type"})
    EXPECT_TRUE(p.count(key)) << key;
}

TEST(InstallerReportEvents, StageEventsFollowTheStateAndOutcome) {
  const struct {
    std::function<void()> report;
    const char* name;
    const char* result;
  } cases[] = {
      {[] { ReportStageFailed(3); }, "installer_download_complete", "-1"},
      {[] { ReportStageFailed(6); }, "installer_install_complete", "-1"},
      {[] { ReportStageStopped(2); }, "installer_download_complete", "-2"},
      {[] { ReportDownloadComplete(); }, "installer_download_complete", "0"},
      {[] { ReportInstallComplete(); }, "installer_install_complete", "0"},
      {[] { ReportLaunchStore(true, "velmora://client/windowActive"); }, "installer_launch_store", "1"},
      {[] { ReportUpdateStep(2, false); }, "installer_update", "0"},
  };
  for (const auto& c : cases) {
    const auto seen = Capture(c.report);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, c.name);
    EXPECT_EQ(seen[0].params.at("result"), c.result) << c.name;
  }
}

}  // namespace
