// The silent front end over a scripted engine: every road out of Exec ends, and only a task that
// ran to its end reads as a success.
#include "src/wrapper/install_silent.h"

#include <gtest/gtest.h>

#include "foundation/path_manager.h"
#include "report_events/report_mgr.h"
#include "tests/src/impl/test_engine.h"

namespace {

using testing_support::TestEngine;

TEST(InstallSilentExec, ATaskThatCannotEndItselfStillEndsTheRunAsAFailure) {
  PathManager::Instance().Init(u"Velmora");
  g_global_config->install_action = 1;  // no shortcuts
  g_global_config->install_config.pullup_type = 0;
  const struct {
    const char* name;
    TestEngine::Script script;
    bool stopped_before_exec;
    int32_t stored_before;
    int32_t exit_code;
  } cases[] = {
      {"a task that runs to its end", {}, false, 0, 0},
      {"an exception out of the task", {.throws = true}, false, 0, kExitTaskNotRun},
      {"an exception after a failure code", {.throws = true}, false, kExitMd5Mismatch, kExitMd5Mismatch},
      {"a stop before the worker starts", {}, true, 0, kExitStoppedByUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_global_config->exit_code = c.stored_before;
    int error_events = 0;
    ReportMgr::GetInstance().SetObserver([&](const std::string& name, const auto&) { error_events += name == "rk_error"; });
    auto front_end = MakeFrontEnd<InstallSilent>();
    auto engine = std::make_shared<TestEngine>(front_end, c.script);
    front_end->SetInstall(engine);
    if (c.stopped_before_exec) front_end->Exit();  // a stop over IPC as the run begins
    front_end->Exec();
    ReportMgr::GetInstance().SetObserver(nullptr);
    EXPECT_EQ(g_global_config->exit_code, c.exit_code);
    EXPECT_EQ(error_events, c.exit_code == 0 ? 0 : 1);
    if (!c.stopped_before_exec) {
      EXPECT_TRUE(IsTerminalState(engine->state()));
    }
  }
}

}  // namespace
