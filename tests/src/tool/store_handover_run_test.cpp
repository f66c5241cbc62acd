// A finished silent install of the installer executable hands over to the store client: to the
// running VelmoraStore.exe peer as IPC message 10003, or, with none running, by starting the
// installed VelmoraStore.exe with its command line. The peer's record shows both byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/machine_root.h"
#include "platform/process.h"
#include "src/install_config.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/fixture_components.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;

namespace {

// Runs the stamped installer as a real process and reads from the store peer's record.jsonl how
// the address reached it: on the command line of a new store, or as an IPC packet to a running
// one. Both tests expect this same address, whose channel id 80000 comes from the stamp that
// RunInstaller appends. The peer writes from its own process, so the tests poll the record through
// WaitForEvents instead of reading it once.
constexpr const char* kUrl =
    "velmora://client/windowActive?velmora_downloader_channel_id=80000&report_info=&silent=0&client_type=-1";

// Reads the whole file anew on each call; a file not there yet gives an empty list.
std::vector<nlohmann::json> Record() {
  std::vector<nlohmann::json> lines;
  std::ifstream in(platform::MachineFile("velmora-store") / "record.jsonl");
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::vector<nlohmann::json> Events(const char* event) {
  std::vector<nlohmann::json> out;
  for (auto& l : Record())
    if (l["event"] == event) out.push_back(l);
  return out;
}

// Polls for up to 500 times 20 ms, about 10 seconds, and then returns what there is. The result
// can be shorter or longer than count, so callers check its size before they index it.
std::vector<nlohmann::json> WaitForEvents(const char* event, size_t count) {
  std::vector<nlohmann::json> got;
  for (int i = 0; i < 500 && (got = Events(event)).size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return got;
}

class StoreHandoverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    replies_ = testing_support::MakeTempDir("replies");
    testing_support::DevServerOptions options;
    options.replies = replies_;
    options.files = testing_support::FixtureComponentsDir();
    server_ = std::make_unique<testing_support::DevServer>(options);
    testing_support::WriteComponentListReply(*server_, replies_, {"velmora_store_versioned", "velmora_engine"});
  }

  // A stamped installer's silent run to its end.
  static int RunInstaller() {
    // The stamp follows the program's own bytes, and the stream is closed at the end of the
    // statement, before the copy is started.
    const fs::path dir = testing_support::MakeTempDir("installer");
    std::ofstream(dir / "VelmoraInstaller.exe", std::ios::binary)
        << testing_support::ReadFileBytes(testing_support::BuildDir() / "bin" / "VelmoraInstaller.exe")
        << MakeInstallConfigStamp(R"({"channel_id":80000,"version":"5.1.0.7","pullup_type":1})", 2);
    // A file written through a stream is not executable, and the spawn needs it to be.
    fs::permissions(dir / "VelmoraInstaller.exe", fs::perms::owner_all);
    auto run = platform::SpawnProcess({dir / "VelmoraInstaller.exe", {"--mode=2", "--engine-type=1"}, std::nullopt});
    // A failed start and a run longer than 60 seconds both give -1, which the tests' check for 0
    // reports.
    if (!run.process || !run.process->Wait(std::chrono::seconds(60))) return -1;
    return static_cast<int>(run.process->ExitCode());
  }

  // Declared first, so the root is in place before SetUp runs and is destroyed after the server.
  testing_support::ScopedMachineRoot root_;
  fs::path replies_;
  std::unique_ptr<testing_support::DevServer> server_;
};

TEST_F(StoreHandoverRun, WithoutARunningStoreTheInstalledOneIsStartedWithTheUrl) {
  EXPECT_EQ(RunInstaller(), 0);
  const auto starts = WaitForEvents("start", 1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["argv"], nlohmann::json({"--from", "1002", "--pseudo-protocol", kUrl}));
  EXPECT_TRUE(Events("ipc").empty());
}

TEST_F(StoreHandoverRun, ARunningStoreGetsTheUrlOverIpc) {
  // The running store is a copy in a folder of its own, apart from the one the installer puts in
  // place.
  const fs::path peer = testing_support::MakeTempDir("store") / "VelmoraStore.exe";
  fs::copy_file(testing_support::BuildDir() / "bin" / "velmora-store" / "VelmoraStore.exe", peer);
  // The child takes its environment at the start, so the variable is set just before and removed
  // just after. A store started later by the installer does not inherit it.
  setenv("VELMORA_STORE_LINGER_MS", "60000", 1);
  auto store = platform::SpawnProcess({peer, {}, std::nullopt});
  unsetenv("VELMORA_STORE_LINGER_MS");
  ASSERT_TRUE(store.process);
  // The installer must not run before the peer is ready, or it could find no running store and
  // start the installed one.
  ASSERT_EQ(WaitForEvents("ready", 1).size(), 1u);

  EXPECT_EQ(RunInstaller(), 0);
  const auto received = WaitForEvents("ipc", 1);
  // Comes before the assertions below, since a failed ASSERT leaves the test at once and the peer
  // would linger.
  store.process->Terminate();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["packet"]["msg_id"], 10003);
  EXPECT_EQ(received[0]["packet"]["to"], 10001);
  EXPECT_EQ(received[0]["packet"]["data"], nlohmann::json({{"content", kUrl}}));
  EXPECT_EQ(Events("start").size(), 1u);  // only the peer the test started
}

}  // namespace
