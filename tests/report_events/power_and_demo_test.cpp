// Power status, the OpenGL demo's stored result and the CPU usage sampler.
#include <gtest/gtest.h>

#include "foundation/registry_helpers.h"
#include "report_events/cpu_usage_sampler.h"
#include "report_events/opengl_demo.h"
#include "report_events/power_status.h"
#include "tests/report_events/facts_fixture.h"

namespace {

using PowerAndDemo = testing_support::FactsTest;

TEST_F(PowerAndDemo, PowerStatusFromTheSupplies) {
  const auto supply = [&](const std::string& name, const std::map<std::string, std::string>& files) {
    for (const auto& [file, value] : files) WriteFile("sys/class/power_supply/" + name + "/" + file, value + "\n");
  };
  supply("AC", {{"type", "Mains"}, {"online", "0"}});
  supply("BAT0", {{"type", "Battery"}, {"capacity", "50"}, {"status", "Discharging"}, {"time_to_empty_now", "3600"}});
  supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}});  // a mouse
  const struct {
    const char* what;
    nlohmann::json profile;
    bool on_ac;
    uint32_t ac_line_status;
    bool has_battery;
    double fraction;
    double remaining;
  } cases[] = {
      {"a laptop on battery", {{"sysfs_root", "sys"}}, false, 0, true, 0.5, 3600},
      {"no supplies: a desktop on mains", {{"sysfs_root", "empty"}}, true, 1, false, 1.0, 0},
      {"charging, time unknown", {{"sysfs_root", "sys"}, {"power", {{"ac_line_status", 1}, {"battery_flag", 8}}}},
       true, 1, true, 0.5, -1},
      {"the query fails", {{"power", nullptr}}, true, 255, false, 1.0, 0},
  };
  for (const auto& c : cases) {
    WriteProfile(c.profile);
    PowerStatus status;
    GetPowerStatus(status);
    EXPECT_EQ(status.on_ac, c.on_ac) << c.what;
    EXPECT_EQ(status.ac_line_status, c.ac_line_status) << c.what;
    EXPECT_EQ(status.has_battery, c.has_battery) << c.what;
    EXPECT_DOUBLE_EQ(status.battery_fraction, c.fraction) << c.what;
    EXPECT_DOUBLE_EQ(status.remaining_seconds, c.remaining) << c.what;
    EXPECT_EQ(status.power_strategy, 0u) << c.what;
  }
}

TEST_F(PowerAndDemo, OpenglDemoRunsOnlyWhenSignedAndStoresItsExitCode) {
  const std::u16string env = PathManager::Instance().GetEnvKey();
  const auto app = root() / "drives/C/Program Files/Halvorn/Velmora/Application/1.0.0.0";
  // No demo: nothing stored, so a later start tries again.
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_FALSE(HklmQwordExists(env, u"OpenglDemoResult"));
  // An unsigned demo counts as missing.
  std::filesystem::create_directories(app);
  std::filesystem::copy_file(testing_support::BuildDir() / "unsigned/dxdiag_unsigned", app / "opengl_checker.exe");
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_FALSE(HklmQwordExists(env, u"OpenglDemoResult"));
  // A signed one runs; its exit code (the stand-in without arguments ends with 1) is kept.
  std::filesystem::copy_file(testing_support::BuildDir() / "bin/dxdiag.exe", app / "opengl_checker.exe",
                             std::filesystem::copy_options::overwrite_existing);
  TrustBuildSigner();
  EXPECT_EQ(RunOpenglChecker(), 1);
  EXPECT_EQ(GetOpenglDemoResult(), 1);
  // A stored 0 is final.
  RegWriteQword(RegRoot::kLocalMachine, env, u"OpenglDemoResult", 0);
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_EQ(GetOpenglDemoResult(), 0);
}

uint64_t g_now = 1000;
uint64_t FakeTick() { return g_now; }

TEST_F(PowerAndDemo, CpuSamplerTakesOneSamplePerQuarterSecond) {
  const auto times = [&](uint64_t system_ticks, uint64_t process_ticks) {
    // user nice system idle: the total moves by system_ticks; the process's utime by process_ticks.
    WriteFile("proc/stat", "cpu  " + std::to_string(system_ticks) + " 0 0 0 0 0 0\n");
    WriteFile("proc/42/stat", "42 (a b) c) S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(process_ticks) + " 0 0 0\n");
  };
  WriteProfile({{"procfs_root", "proc"}});
  times(1000, 100);
  CpuUsageSampler sampler(42, FakeTick);
  EXPECT_EQ(sampler.Sample(), -1);  // the first sample only stores
  times(2000, 350);
  g_now += 100;
  EXPECT_EQ(sampler.Sample(), -1);  // too soon: nothing read
  g_now += 200;
  EXPECT_EQ(sampler.Sample(), 25);  // 250 of 1000 ticks
  CpuUsageSampler missing(43, FakeTick);
  EXPECT_EQ(missing.Sample(), -1);
  g_now += 300;
  EXPECT_EQ(missing.Sample(), -1);
}

}  // namespace
