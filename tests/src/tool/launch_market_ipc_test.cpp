// The hand-over to a running store client over IPC: the VelmoraStore.exe peer, receiving as the
// store client, gets message 10003 with the URL, and no second store program is started.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "ipc/ipc_manager.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/win_path.h"
#include "src/global_config.h"
#include "src/tool/launch_market.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;

namespace {

// Reads the peer's whole record anew, one JSON object per line. While the peer has written nothing
// the file cannot be opened and the result is empty.
std::vector<nlohmann::json> Record() {
  std::vector<nlohmann::json> lines;
  std::ifstream in(platform::MachineFile("velmora-store") / "record.jsonl");
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Each line must have an "event" member, because operator[] on a const JSON object does not add a
// missing key.
size_t Count(const std::vector<nlohmann::json>& lines, const char* event) {
  size_t n = 0;
  for (const auto& l : lines) n += l["event"] == event;
  return n;
}

// Polls for at most 500 times 20 ms, about ten seconds, and then returns what it has, so callers
// must check the count themselves.
std::vector<nlohmann::json> WaitFor(const char* event, size_t count) {
  std::vector<nlohmann::json> lines;
  for (int i = 0; i < 500; ++i) {
    lines = Record();
    if (Count(lines, event) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

TEST(LaunchMarketIpcTest, ARunningStoreGetsTheUrlOverIpc) {
  PathManager::Instance().Init(u"Velmora");
  const fs::path folder = *platform::ToHostPath(PathManager::Instance().GetKindAppFolder(ProductKind::Velmora));
  fs::create_directories(folder);
  fs::copy_file(testing_support::BuildDir() / "bin" / "velmora-store" / "VelmoraStore.exe", folder / "VelmoraStore.exe",
                fs::copy_options::overwrite_existing);
  setenv("VELMORA_STORE_LINGER_MS", "30000", 1);
  auto store = platform::SpawnProcess({folder / "VelmoraStore.exe", {}, std::nullopt});
  // Unset right after the spawn, so the setting is meant for this first store alone.
  unsetenv("VELMORA_STORE_LINGER_MS");
  ASSERT_TRUE(store.process);
  // The URL is sent only once the store has reported that it is ready; sent earlier, it might find
  // no listener and take the way of starting the program.
  ASSERT_EQ(Count(WaitFor("ready", 1), "ready"), 1u);

  ipc::IpcManager::GetInstance().Init(ipc::ClientType::Installer);
  g_global_config->install_json = R"({"report_info":{"k":"v"}})";
  std::string url;
  EXPECT_TRUE(LaunchWindowActive(url));
  // The record is read before the store is ended, since the peer writes it while it runs.
  const auto lines = WaitFor("ipc", 1);
  ipc::IpcManager::GetInstance().Stop();
  store.process->Terminate();

  ASSERT_EQ(Count(lines, "ipc"), 1u);
  for (const auto& l : lines) {
    if (l["event"] != "ipc") continue;
    EXPECT_EQ(l["packet"]["from"], 10008);
    EXPECT_EQ(l["packet"]["to"], 10001);
    EXPECT_EQ(l["packet"]["msg_id"], 10003);
    // The double braces make an object with the key "content", not an array. The URL compared is
    // the one LaunchWindowActive handed back.
    EXPECT_EQ(l["packet"]["data"], nlohmann::json({{"content", url}}));
  }
  EXPECT_EQ(Count(lines, "start"), 1u);  // nothing else was started
}

}  // namespace
