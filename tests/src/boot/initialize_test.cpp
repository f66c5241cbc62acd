// Start-up roads that end early, and the start-up routines, each run in a child process of its
// own since start-up happens once per process.
#include "src/boot/initialize.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/win_path.h"
#include "report_events/report_mgr.h"
#include "src/global_config.h"
#include "tests/support/test_root.h"

namespace {

// Runs start-up in child processes and judges each run by its log and the events it reported. A
// child body sets the update steps, calls Initialize, then Uninitialize, and reads the log only
// after that, so that the end banner can be checked too. Its true or false becomes the exit code
// that the parent expects to be 0. The tests of single routines call them in the test's own
// process instead and look at the registry or an observed event.
std::string LogText() {
  std::ifstream in(*platform::ToHostPath(Logger::Instance().LogFilePath()), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// A bracketed log line written after the banner would bring a '[', so finding none means that the
// banner came last.
bool EndsWithEndBanner(const std::string& log) {
  const size_t end = log.rfind(" log end\n");
  return end != std::string::npos && log.find('[', end) == std::string::npos;
}

// Runs body in a child process; the child's exit code 0 means every check there held.
#define EXPECT_IN_CHILD(body) EXPECT_EXIT({ std::exit((body) ? 0 : 1); }, ::testing::ExitedWithCode(0), "")

// The "update_step"/"result" pairs of the "installer_update" events sent from now on.
std::vector<std::string>& UpdateSteps() {
  // Static, so that the observer can go on filling it after this function has returned.
  static std::vector<std::string> steps;
  ReportMgr::GetInstance().SetObserver([](const std::string& name, const std::map<std::string, std::string>& params) {
    if (name == "installer_update") steps.push_back(params.at("update_step") + "/" + params.at("result"));
  });
  return steps;
}

bool SelfUpdateHandOver() {
  // Taken before Initialize so that the observer is in place for the first event; the reference
  // also sees the steps added later.
  auto& steps_sent = UpdateSteps();
  const SelfUpdateSteps steps{[] { return true; }, [] { return true; }, [] { return true; }};
  if (Initialize(nullptr, steps)) return false;
  Uninitialize();
  const std::string log = LogText();
  return steps_sent == std::vector<std::string>{"0/1", "1/1"} && Has(log, "[Initialize]: self update, exit...") &&
         !Has(log, "ipc init") && EndsWithEndBanner(log);
}

bool SelfUpdateFailsAndStartUpGoesOn() {
  auto& steps_sent = UpdateSteps();
  // The second step answers false, which is reported as "1/0", and Initialize must still answer
  // true and get as far as opening IPC.
  const SelfUpdateSteps steps{[] { return true; }, [] { return false; }, [] { return true; }};
  if (!Initialize(nullptr, steps)) return false;
  Uninitialize();
  const std::string log = LogText();
  return steps_sent == std::vector<std::string>{"0/1", "1/0"} && !Has(log, "self update, exit...") &&
         Has(log, "ipc init") && EndsWithEndBanner(log);
}

bool SelfUpdateDisabled() {
  g_global_config->disable_self_update = true;  // as "--disable-self-update=1" sets it
  // If the first step is called at all, it ends the child with code 3 where the parent expects 0.
  const SelfUpdateSteps steps{[]() -> bool { std::exit(3); }, [] { return true; }, [] { return true; }};
  const bool ok = Initialize(nullptr, steps);
  Uninitialize();
  return ok && !Has(LogText(), "installer_update");  // no step was reported
}

TEST(Initialize, SelfUpdateHandOverEndsStartUpWithTheEndBanner) {
  testing_support::ScopedMachineRoot root;
  EXPECT_IN_CHILD(SelfUpdateHandOver());
}

TEST(Initialize, FailedSelfUpdateReportsAndGoesOn) {
  testing_support::ScopedMachineRoot root;
  EXPECT_IN_CHILD(SelfUpdateFailsAndStartUpGoesOn());
}

TEST(Initialize, DisabledSelfUpdateIsNotAsked) {
  testing_support::ScopedMachineRoot root;
  EXPECT_IN_CHILD(SelfUpdateDisabled());
}

TEST(StartupRoutines, SvidGoesUnderBothRoots) {
  testing_support::ScopedMachineRoot root;
  PathManager::Instance().Init(u"Velmora");
  WriteSvid("0123456789abcdef0123456789abcdef");
  // The fallback is an empty string, so a value missing under either root fails the comparison.
  for (RegRoot r : {RegRoot::kLocalMachine, RegRoot::kCurrentUser})
    EXPECT_EQ(RegReadString(r, u"SOFTWARE\\Halvorn\\Velmora\\Env", u"svid", u""), u"0123456789abcdef0123456789abcdef");
}

TEST(StartupRoutines, EnvStatusCarriesTheSixFacts) {
  testing_support::ScopedMachineRoot root;
  // The unnamed stream is closed at the end of this statement, so the profile is complete on disk
  // before the report is made.
  std::ofstream(root.path() / "machine.json")
      << R"({"hypervisor_present": true, "vt_firmware_enabled": true, "slat": false, "board_manufacturer": "Micro Star"})";
  std::map<std::string, std::string> seen;
  ReportMgr::GetInstance().SetObserver([&](const std::string& name, const std::map<std::string, std::string>& params) {
    if (name == "env_status") seen = params;
  });
  ReportEnvStatus("VelmoraInstaller.exe");
  // Taken off before seen goes out of scope, because the lambda holds a reference to it.
  ReportMgr::GetInstance().SetObserver(nullptr);
  // Counted before the lookups below, since operator[] adds a key that is missing.
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen["source"], "VelmoraInstaller.exe");
  EXPECT_EQ(seen["hyperv_state"], "1");
  EXPECT_EQ(seen["vt_state"], "1");
  EXPECT_EQ(seen["ept_state"], "0");
  EXPECT_EQ(seen["base_board_vendor"], "MicroStar");
  // The profile above does not set this one, so each of the three answers is accepted.
  EXPECT_TRUE(seen["vt_support"] == "-1" || seen["vt_support"] == "0" || seen["vt_support"] == "1");
}

// The channel becomes part of the name only when the second argument is 1; 0 and 2 give the plain
// name.
TEST(StartupRoutines, InstallerMutexNames) {
  EXPECT_EQ(InstallerMutexName(80000, 1), "VelmoraInstaller.exe-80000");
  EXPECT_EQ(InstallerMutexName(80000, 0), "VelmoraInstaller.exe");
  EXPECT_EQ(InstallerMutexName(80000, 2), "VelmoraInstaller.exe");
}

}  // namespace
