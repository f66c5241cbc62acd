// The installer's events carry the run's facts and outcome under their fixed keys.
#include "report_events/installer_report_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "report_events/report_mgr.h"

namespace {

// Runs the installer's reporting calls under an observer and compares the name and parameters of
// the resulting events with known run facts. The fixture registers a function that supplies the
// facts before each test and removes it afterwards, while Capture does the same with the observer
// around a single action. Both registrations outlive the call that makes them, so each has to be
// undone.
struct Seen {
  std::string name;
  ReportParams params;
};

std::vector<Seen> Capture(const std::function<void()>& action) {
  std::vector<Seen> seen;
  ReportMgr::GetInstance().SetObserver(
      [&](const std::string& name, const ReportParams& params) { seen.push_back({name, params}); });
  action();
  // The observer holds the local vector by reference, so it must be gone before this function
  // returns.
  ReportMgr::GetInstance().SetObserver(nullptr);
  return seen;
}

// A failed setup run of the engine, as start-up's source would give it.
InstallerRunFacts FailedSetupRun() {
  InstallerRunFacts f;
  f.channel_id = 80000;
  f.exit_code = 3;
  // The position gives the parameter's number: 1603 is reported as detail_code_0 and the last 0 as
  // detail_code_3.
  f.detail_codes = {1603, 0, 0, 0};
  f.current_component = "velmora_engine";
  f.install_duration_ticks = 25'000'000;  // 2.5 s in 100 ns ticks
  // Expected back unchanged, as one string, under from_source.
  f.install_json = R"({"channel_id": 80000, "client_pseudo_protocol": ""})";
  // An already installed product makes new_install "0".
  f.product_installed = true;
  return f;
}

class InstallerReportEvents : public ::testing::Test {
 protected:
  void SetUp() override { SetInstallerRunFacts(&FailedSetupRun); }
  void TearDown() override { SetInstallerRunFacts(nullptr); }
};

TEST_F(InstallerReportEvents, ErrorEventCarriesOutcomeAndCommonParameters) {
  const auto seen = Capture([] { ReportInstallError({{"extra", "x"}}); });
  // ASSERT rather than EXPECT, since seen[0] must not be read when no event came.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "rk_error");
  const ReportParams& p = seen[0].params;
  EXPECT_EQ(p.at("error_code"), "3");
  EXPECT_EQ(p.at("detail_code_0"), "1603");
  EXPECT_EQ(p.at("detail_code_3"), "0");
  EXPECT_EQ(p.at("current_component"), "velmora_engine");
  // 25,000,000 ticks at 10,000 per millisecond are 2500 ms.
  EXPECT_EQ(p.at("duration_time"), "2500");
  EXPECT_EQ(p.at("card_id"), "installing_card");
  EXPECT_EQ(p.at("page_id"), "popup_install");
  EXPECT_EQ(p.at("channel_id"), "80000");
  EXPECT_EQ(p.at("new_install"), "0");
  EXPECT_EQ(p.at("extra"), "x");
  EXPECT_EQ(p.at("from_source"), R"({"channel_id": 80000, "client_pseudo_protocol": ""})");
  // Only the presence of these keys is checked, as some values depend on the build or the machine.
  for (const char* key : {"appid", "apptype", "build_id", "installer_version", "from_source", "new_install", "exp_id",
                          "sdk_product", "engine_type", "error_message", "error_message_1", "error_message_2"})
    EXPECT_TRUE(p.count(key)) << key;
}

TEST_F(InstallerReportEvents, StageEventsFollowTheStageAndOutcome) {
  const struct {
    std::function<void()> report;
    const char* name;
    // For the download and install stages 0 is success, -1 failure and -2 a stop. For the launch
    // and update events it is the flag passed in, so "0" in the update row stands for false.
    const char* result;
  } cases[] = {
      {[] { ReportStageFailed(InstallStage::kDownload); }, "installer_download_complete", "-1"},
      {[] { ReportStageFailed(InstallStage::kInstall); }, "installer_install_complete", "-1"},
      {[] { ReportStageStopped(InstallStage::kDownload); }, "installer_download_complete", "-2"},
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
    EXPECT_EQ(seen[0].params.at("channel_id"), "80000") << c.name;
  }
}

}  // namespace
