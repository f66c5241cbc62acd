// The report front over a process's life: events reach the reporting client in the order they
// were made, an event handed over directly is in the event store when Report returns, what is
// still waiting at shut-down goes before the client stops, and a thread that cannot be started
// costs no event. Reporting is set up once per process, so each case runs in a child of its own;
// without a report host every event stays in the store, where the case reads it.
#include "report_events/report_mgr.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"
#include "report_events/init_report.h"
#include "src/report/pharil_client.h"
#include "tests/src/report/support/report_peer.h"
#include "tests/support/test_root.h"
#include "tests/support/wait_until.h"

namespace {

// The child's verdict; static destructors are skipped, since detached reporting threads may
// still run.
#define EXPECT_IN_CHILD(body) EXPECT_EXIT({ std::_Exit((body) ? 0 : 1); }, ::testing::ExitedWithCode(0), "")

bool Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return false;
}

void SetUpReporting() {
  // OpenGL's answers given, so the warm-up probes nothing.
  std::ofstream(platform::MachineFile("machine.json"))
      << R"({"opengl": {"vendor": "Mesa", "renderer": "llvmpipe", "version": "4.5 Mesa", "core_profile": "4.5"}})";
  PathManager::Instance().Init(u"Velmora");
  InitReport();
}

// The "n" of each stored event of that name, in the order the client took them in.
std::vector<std::string> Stored(const std::string& event_code) {
  const std::u16string db = PathManager::Instance().GetAppDataFolder(AppDataDir::kDb) + u"\\pl_" +
                            Utf8ToWide(PharilClient::config().app_key) + u"_0e.db";
  std::vector<std::pair<long long, std::string>> seen;
  for (const auto& row : testing_support::ReadEventStore(*platform::ToHostPath(db)))
    if (row.event_code == event_code) {
      const nlohmann::json content = nlohmann::json::parse(row.content);
      seen.emplace_back(std::stoll(content.value("seq", "0")), content.value("n", ""));
    }
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> out;
  for (auto& [seq, n] : seen) out.push_back(std::move(n));
  return out;
}

std::vector<std::string> Numbers(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(i));
  return out;
}

bool KeepsTheOrderThenHandsOverDirectly() {
  SetUpReporting();
  ReportMgr& mgr = ReportMgr::GetInstance();
  for (int i = 0; i < 20; ++i) mgr.Report("front_event", {{"n", std::to_string(i)}});
  if (!testing_support::WaitUntil([] { return Stored("front_event").size() == 20; })) return Fail("not all stored");
  if (Stored("front_event") != Numbers(20)) return Fail("out of order");
  if (!testing_support::WaitUntil([&] { return mgr.HandsOverDirectly(); })) return Fail("never direct");
  mgr.Report("direct_event", {{"n", "d"}});
  const bool stored_at_once = Stored("direct_event") == std::vector<std::string>{"d"};
  mgr.Uninit();
  return stored_at_once || Fail("a direct event was not in the store when Report returned");
}

bool ShutDownHandsOverWhatIsWaiting() {
  SetUpReporting();
  ReportMgr& mgr = ReportMgr::GetInstance();
  mgr.Report("last_event", {{"n", "0"}});
  mgr.Uninit();
  return Stored("last_event") == std::vector<std::string>{"0"} || Fail("lost at shut-down");
}

// From now on no thread can be started in this process: clone with CLONE_THREAD fails with
// EAGAIN (clone3 is refused as unknown, so the library falls back on clone).
bool ForbidNewThreads() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

bool AFailedThreadStartCostsNoEvent() {
  SetUpReporting();
  ReportMgr& mgr = ReportMgr::GetInstance();
  if (!ForbidNewThreads()) return Fail("cannot forbid threads");
  mgr.Report("starved_event", {{"n", "0"}});  // returns, and neither throws nor ends the process
  mgr.Report("starved_event", {{"n", "1"}});
  if (!Stored("starved_event").empty()) return Fail("handed over without a thread");
  mgr.Uninit();  // hands both over itself, in their order
  return Stored("starved_event") == Numbers(2) || Fail("lost without a thread");
}

TEST(ReportFront, TheClientIsConfiguredFromTheDeploymentAndTheProductKey) {
  const struct {
    std::optional<uint64_t> debug_value;  // DEV_enable_pharil_debug
    bool debug;
  } cases[] = {{std::nullopt, false}, {0, false}, {1, true}, {2, false}};
  for (const auto& c : cases) {
    testing_support::ScopedMachineRoot root;
    PathManager::Instance().Init(u"Velmora");
    if (c.debug_value)
      RegWriteQword(RegRoot::kLocalMachine, u"SOFTWARE\\Halvorn\\Velmora", u"DEV_enable_pharil_debug", *c.debug_value);
    PharilConfig config;
    param::InitPharilConfig(config);
    EXPECT_EQ(config.debug, c.debug) << c.debug_value.value_or(99);
    EXPECT_EQ(config.app_key, "VELMORAAPPKEY001");  // the built-in default
    EXPECT_EQ(config.db_folder, WideToUtf8(PathManager::Instance().GetAppDataFolder(AppDataDir::kDb)));
  }
  testing_support::ScopedMachineRoot root;
  std::ofstream(root.path() / "deployment.json") << R"({"app_key": "DEPLOYEDKEY00001"})";
  PharilConfig config;
  param::InitPharilConfig(config);
  EXPECT_EQ(config.app_key, "DEPLOYEDKEY00001");
}

TEST(ReportFront, KeepsTheOrderThenHandsOverDirectly) {
  testing_support::ScopedMachineRoot root;
  EXPECT_IN_CHILD(KeepsTheOrderThenHandsOverDirectly());
}

TEST(ReportFront, ShutDownHandsOverWhatIsWaiting) {
  testing_support::ScopedMachineRoot root;
  EXPECT_IN_CHILD(ShutDownHandsOverWhatIsWaiting());
}

TEST(ReportFront, AFailedThreadStartCostsNoEvent) {
  testing_support::ScopedMachineRoot root;
  EXPECT_IN_CHILD(AFailedThreadStartCostsNoEvent());
}

}  // namespace
