// The package-state notices as the product's SDK client receives them in another process:
// every notice twice, on the global channel and then on the local one, with the exact JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "ipc/ipc_manager.h"
#include "platform/process.h"
#include "src/common/data/install_state_store.h"
#include "src/common/data/json_text.h"
#include "tests/src/impl/test_engine.h"
#include "tests/support/test_root.h"

namespace {

using testing_support::RecordingFrontEnd;
using testing_support::TestEngine;

// The notice the installer sends for a status of an install-only run of com.example.app.
std::string ExpectedNotice(const std::string& status) {
  // Both sides of the comparison pass through CompactJson, so fields not set here take part with
  // their default values.
  PackageInstallState notice;
  notice.pkgname = "com.example.app";
  notice.status = status;
  notice.source = "";
  notice.recommend_id = "rid-7";
  notice.installing_market = true;
  notice.notify_source = 2;
  return CompactJson(notice);
}

// The peer process must be listening before the engine runs, and must have exited before its
// output file is read.
TEST(PackageStateNotices, TheSdkClientGetsEachNoticeOnTheGlobalThenTheLocalChannel) {
  PathManager::Instance().Init(u"Velmora");
  g_global_config->install_action = 2;
  g_global_config->install_config.app_id = "com.example.app";
  g_global_config->sdk_product = "";
  g_global_config->rid = "rid-7";
  ipc::IpcManager::GetInstance().Init(ipc::ClientType::Installer);

  const auto out = testing_support::MakeTempDir("sdk-peer") / "packets.jsonl";
  platform::SpawnRequest request;
  request.program = testing_support::BuildDir() / "tests" / "src" / "velmora_sdk_peer";
  // Six packets are three notices on two channels each. The peer gives up after 20000 ms, inside
  // the 30 s wait below, so a lost notice shows as exit code 3 rather than a hang.
  request.arguments = {out.string(), "6", "20000"};
  auto peer = platform::SpawnProcess(request);
  ASSERT_TRUE(peer.process) << peer.error;
  // Polls for about 10 s at most. The peer creates the .ready file once both receivers are
  // connected, so no notice is sent before someone listens.
  for (int i = 0; i < 1000 && !std::filesystem::exists(out.string() + ".ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(out.string() + ".ready"));

  auto front_end = MakeFrontEnd<RecordingFrontEnd>();
  auto engine = std::make_shared<TestEngine>(front_end, TestEngine::Script{.components = {data::Component{}}});
  front_end->SetInstall(engine);
  front_end->Exec();  // BeginInstall, Installing, Installed: three notices
  ASSERT_TRUE(peer.process->Wait(std::chrono::seconds(30)));
  EXPECT_EQ(peer.process->ExitCode(), 0u);
  ipc::IpcManager::GetInstance().Stop();

  std::vector<nlohmann::json> packets;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) packets.push_back(nlohmann::json::parse(line));
  // The peer's two receiver threads append in the order they get the lock, which need not be the
  // sending order. Sorting by send time restores it, and equal stamps keep their file order.
  std::stable_sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) {
    return a["packet"]["send_time_us"].template get<int64_t>() < b["packet"]["send_time_us"].template get<int64_t>();
  });
  // This has to be fatal: statuses[i / 2] has three entries, so a seventh packet would read past
  // the end.
  ASSERT_EQ(packets.size(), 6u);
  const std::string statuses[] = {"BeginInstall", "Installing", "Installed"};
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& packet = packets[i]["packet"];
    // Even positions are global and odd ones local: packets 4 and 5 are the two copies of
    // statuses[2], "Installed".
    EXPECT_EQ(packets[i]["global"], i % 2 == 0) << i;
    EXPECT_EQ(packet["from"], 10008);
    EXPECT_EQ(packet["to"], 20001);
    EXPECT_EQ(packet["msg_id"], 80001);
    EXPECT_EQ(CompactJson(packet["data"]), ExpectedNotice(statuses[i / 2])) << i;
  }

  // The install_state column holds the notice's whole JSON text, here that of the last status.
  const SqliteDatabase db = OpenInstallStatesDb();
  SQLite::Statement row(*db.database, "SELECT install_state FROM install_states WHERE package_name=?");
  row.bind(1, "com.example.app");
  ASSERT_TRUE(row.executeStep());
  EXPECT_EQ(row.getColumn(0).getString(), ExpectedNotice("Installed"));
}

}  // namespace
