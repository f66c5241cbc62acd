// The front end's IPC inputs sent by another process over the real message layer: a control
// request and the stop query of a later installer. One installer identity per process, so each
// case is a test of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/path_manager.h"
#include "ipc/ipc_manager.h"
#include "platform/process.h"
#include "tests/src/impl/test_engine.h"
#include "tests/support/test_root.h"

namespace {

using testing_support::RecordingFrontEnd;
using testing_support::TestEngine;

// Runs the command-line peer to its end and returns what it printed. A failed start gives a marker
// text, so a comparison with the expected answer fails with a readable reason.
std::string VelmoraIpc(std::vector<std::string> arguments) {
  platform::SpawnRequest request;
  request.program = testing_support::BuildDir() / "bin" / "velmora-ipc";
  request.arguments = std::move(arguments);
  return platform::RunAndCapture(request).value_or("<did not start>");
}

// Puts a real IPC endpoint in front of a recording front end and a scripted engine; the tests send
// messages from a child process and check what the engine was told.
class InstallerOverIpc : public ::testing::Test {
 protected:
  // The front end and engine are linked to each other before Init, so a message that arrives as
  // soon as the endpoint is up finds both in place.
  void Start(int32_t install_action, ipc::ClientType own_type) {
    PathManager::Instance().Init(u"Velmora");
    g_global_config->install_action = install_action;
    g_global_config->install_config.channel_id = 80000;
    g_global_config->install_config.app_id = "com.example.app";
    g_global_config->sdk_product = "abc";
    front_end = MakeFrontEnd<RecordingFrontEnd>();
    engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{});
    front_end->SetInstall(engine);
    ipc::IpcManager::GetInstance().Init(own_type);
  }
  void TearDown() override { ipc::IpcManager::GetInstance().Stop(); }

  std::shared_ptr<RecordingFrontEnd> front_end;
  std::shared_ptr<TestEngine> engine;
};

TEST_F(InstallerOverIpc, AControlRequestFromAnotherProcessPausesTheTask) {
  Start(0, ipc::ClientType::Installer);
  // The first request names another app and the second has its code as a string; neither may pause
  // the task. Only the third matches, which is why one pause is expected in the end.
  VelmoraIpc({"packet", "--from", "VelmoraSdk", "--to", "10008", "--msg", "50002", "--data", R"({"code":1,"app_id":"x","source":"abc"})"});
  VelmoraIpc({"packet", "--from", "VelmoraSdk", "--to", "10008", "--msg", "50002", "--data", R"({"code":"1"})"});
  VelmoraIpc({"packet", "--from", "VelmoraSdk", "--to", "10008", "--msg", "50002", "--data",
              R"({"code":1,"app_id":"com.example.app","source":"abc"})"});
  // The handler runs on a thread of its own.
  for (int i = 0; i < 500 && engine->control() != kControlPause; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(engine->control(), kControlPause);
  EXPECT_EQ(engine->pauses, 1);
}

TEST_F(InstallerOverIpc, ALaterInstallerOfTheChannelStopsADownloadOnlyRun) {
  Start(1, ipc::ClientType::InstallerDownloader);
  // Both queries get the same null answer, so the engine's stop count shows the difference:
  // channel 80001 leaves it at 0, the configured 80000 raises it to 1. The stop is carried out by
  // the time the answer is back, so no polling is needed.
  EXPECT_EQ(VelmoraIpc({"query", "--to", "10011", "--id", "50001", "--data", R"({"channel_id":80001})"}),
            "status 0: null\n");
  EXPECT_EQ(engine->stops, 0);
  EXPECT_EQ(VelmoraIpc({"query", "--to", "10011", "--id", "50001", "--data", R"({"channel_id":80000})"}),
            "status 0: null\n");
  EXPECT_EQ(engine->stops, 1);
  EXPECT_TRUE(front_end->finished.load());
}

}  // namespace
