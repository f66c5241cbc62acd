// The hand-over to the store client: the three URLs from the install configuration, the store
// client's command line, and its delivery to the VelmoraStore.exe peer (tools/velmora-store).
#include "src/tool/launch_market.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"
#include "src/global_config.h"
#include "platform/process.h"
#include "tests/support/test_child.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;

namespace {

// The URL builders read the global configuration, so the fixture saves it before each test and
// puts it back afterwards. The configuration starts from its defaults; the install JSON is only
// saved, and a test that depends on it sets it.
class LaunchMarketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    saved_config_ = g_global_config->install_config;
    saved_json_ = g_global_config->install_json;
    g_global_config->install_config = InstallConfig{};
  }
  void TearDown() override {
    g_global_config->install_config = saved_config_;
    g_global_config->install_json = saved_json_;
  }

  // Returns a reference to the global configuration, so what a test writes here is what the URL
  // builders read.
  InstallConfig& config() { return g_global_config->install_config; }

  static fs::path StoreFolder() {
    return *platform::ToHostPath(PathManager::Instance().GetKindAppFolder(ProductKind::Velmora));
  }
  // Copies the peer to the place where the hand-over looks for the store program. An earlier copy
  // is overwritten, so the tests can run in any order.
  static void PlaceStorePeer() {
    fs::create_directories(StoreFolder());
    fs::copy_file(testing_support::BuildDir() / "bin" / "velmora-store" / "VelmoraStore.exe",
                  StoreFolder() / "VelmoraStore.exe", fs::copy_options::overwrite_existing);
  }

  // The peer's record lines, waiting until one of them has the event.
  static std::vector<nlohmann::json> WaitForRecord(const std::string& event) {
    const fs::path file = platform::MachineFile("velmora-store") / "record.jsonl";
    for (int i = 0; i < 500; ++i) {
      std::vector<nlohmann::json> lines;
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
      // Returns every line of the read in which the event was found, not only the matching one.
      // The file is read from its start at each try, up to 500 times 20 ms.
      for (const auto& l : lines)
        if (l["event"] == event) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // This failure does not end the calling test, so callers assert that the record is not empty
    // before they use record[0].
    ADD_FAILURE() << "the store peer recorded no " << event;
    return {};
  }

  // Stops the logger first, so the file is read when nothing more is being written to it. A test
  // that wants to log again has to start the logger again.
  static std::string StopLogAndRead() {
    const fs::path file = *platform::ToHostPath(Logger::Instance().LogFilePath());
    Logger::Instance().Stop();
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  InstallConfig saved_config_;
  std::string saved_json_;
};

TEST_F(LaunchMarketTest, UrlsCarryTheInstallConfiguration) {
  // A null expected URL means that the row does not check it. The rows show that silent is decided
  // per URL: the notice URL has silent=1 throughout, the window URL only in the row with
  // pullup_type 2, and in the third row install_priority 1 makes the app URL silent while the
  // window URL stays at 0. An apk_channel that is a number is left empty in the notice URL but
  // still travels inside extra_info. Broken JSON gives the same URLs as none.
  const struct {
    const char* name;
    const char* install_json;
    int32_t pullup_type, install_priority, app_pullup_type;
    const char* app_id;
    const char* notice, *app, *window;
  } cases[] = {
      {"defaults", "", 1, 0, 0, "",
       "velmora://app/installAndNoticeDownloader?velmora_downloader_channel_id=2000&pkgname=&game_type=0"
       "&apk_channel=&silent=1&client_type=-1",
       "velmora://app/callAppAutoAdaptiveEnv?velmora_downloader_channel_id=2000&pkgname=&game_type=0"
       "&extra_info=&report_info=&silent=0&app_pullup_type=0&client_type=-1",
       "velmora://client/windowActive?velmora_downloader_channel_id=2000&report_info=&silent=0&client_type=-1"},
      {"apk channel and objects", R"({"extra_info":{"apk_channel":"abc","n":1},"report_info":{"from":"sdk é"}})",
       2, 0, 2, "com.example.game",
       "velmora://app/installAndNoticeDownloader?velmora_downloader_channel_id=2000&pkgname=com.example.game"
       "&game_type=0&apk_channel=abc&silent=1&client_type=-1",
       "velmora://app/callAppAutoAdaptiveEnv?velmora_downloader_channel_id=2000&pkgname=com.example.game"
       "&game_type=0&extra_info=%7B%22apk_channel%22%3A%22abc%22%2C%22n%22%3A1%7D"
       "&report_info=%7B%22from%22%3A%22sdk%20%C3%A9%22%7D&silent=1&app_pullup_type=1&client_type=-1",
       "velmora://client/windowActive?velmora_downloader_channel_id=2000"
       "&report_info=%7B%22from%22%3A%22sdk%20%C3%A9%22%7D&silent=1&client_type=-1"},
      {"string report info keeps its quotes, priority makes the app silent",
       R"({"report_info":"r1","extra_info":{"apk_channel":7}})", 0, 1, 1, "a.b",
       "velmora://app/installAndNoticeDownloader?velmora_downloader_channel_id=2000&pkgname=a.b&game_type=0"
       "&apk_channel=&silent=1&client_type=-1",
       "velmora://app/callAppAutoAdaptiveEnv?velmora_downloader_channel_id=2000&pkgname=a.b&game_type=0"
       "&extra_info=%7B%22apk_channel%22%3A7%7D&report_info=%22r1%22&silent=1&app_pullup_type=0&client_type=-1",
       "velmora://client/windowActive?velmora_downloader_channel_id=2000&report_info=%22r1%22&silent=0"
       "&client_type=-1"},
      {"values that would split the query are escaped", R"({"extra_info":{"apk_channel":"x&silent=0#f"}})", 1, 0,
       0, "pkg&client_type=5 %",
       "velmora://app/installAndNoticeDownloader?velmora_downloader_channel_id=2000"
       "&pkgname=pkg%26client_type%3D5%20%25&game_type=0&apk_channel=x%26silent%3D0%23f&silent=1&client_type=-1",
       nullptr, nullptr},
      {"not JSON", "{broken", 1, 0, 0, "",
       "velmora://app/installAndNoticeDownloader?velmora_downloader_channel_id=2000&pkgname=&game_type=0"
       "&apk_channel=&silent=1&client_type=-1",
       "velmora://app/callAppAutoAdaptiveEnv?velmora_downloader_channel_id=2000&pkgname=&game_type=0"
       "&extra_info=&report_info=&silent=0&app_pullup_type=0&client_type=-1",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_global_config->install_json = c.install_json;
    // Starts each row from the defaults, so no field set for an earlier row carries over.
    config() = InstallConfig{};
    config().pullup_type = c.pullup_type;
    config().install_priority = c.install_priority;
    config().app_pullup_type = c.app_pullup_type;
    config().app_id = c.app_id;
    EXPECT_EQ(MakeInstallAndNoticeDownloaderUrl(), c.notice);
    // The null check is needed because comparing a std::string with a null char pointer is
    // undefined.
    if (c.app) {
      EXPECT_EQ(MakeCallAppAutoAdaptiveEnvUrl(), c.app);
    }
    if (c.window) {
      EXPECT_EQ(MakeWindowActiveUrl(), c.window);
    }
  }
}

TEST_F(LaunchMarketTest, NumbersAreWrittenInDecimal) {
  // This is the largest unsigned 64-bit value; written through a signed or narrower type it would
  // come out as -1 or cut short.
  config().channel_id = 18446744073709551615u;
  config().app_type = -3;
  config().client_type = 7;
  EXPECT_EQ(MakeWindowActiveUrl(),
            "velmora://client/windowActive?velmora_downloader_channel_id=18446744073709551615&report_info=&silent=0"
            "&client_type=7");
  EXPECT_THAT(MakeInstallAndNoticeDownloaderUrl(), ::testing::HasSubstr("&game_type=-3&"));
}

TEST_F(LaunchMarketTest, PlainValuesStayByteIdentical) {
  // Only characters that could break the query are escaped, and UTF-8 bytes pass unchanged. The
  // JSON objects in the URLs above are encoded more strictly: there the colon, the comma and é are
  // escaped too.
  for (const char* value : {"com.example.app", "abc", "中文包", "a/b:c;d,e~f(g)!*"}) EXPECT_EQ(EscapeQueryValue(value), value);
  // The percent sign itself must be escaped, or a value that already contains something like %26
  // would be decoded into a separator.
  EXPECT_EQ(EscapeQueryValue("a b\t\"'?=+&#%"), "a%20b%09%22%27%3F%3D%2B%26%23%25");
}

TEST_F(LaunchMarketTest, ApkChannelThatIsNotAStringIsLoggedAndEmpty) {
  Logger::Instance().Start("velmora_install", std::ios::app);
  // The text is valid JSON, but the channel is an array. The wrong type is handled like a parse
  // failure: an empty channel and a log line, with no exception reaching the caller.
  g_global_config->install_json = R"({"extra_info":{"apk_channel":["abc"]}})";
  EXPECT_EQ(GetApkChannel(), "");
  EXPECT_THAT(StopLogAndRead(), ::testing::HasSubstr("][GetApkChannel]: json parse fail, message: "));
}

TEST_F(LaunchMarketTest, StoreCommandLineHasSilentUnlessPullupIsOne) {
  config().pullup_type = 1;
  // Quotes inside the URL get a backslash, so that the started program reads the URL as one
  // argument. Each value is followed by a space, the last one too.
  EXPECT_EQ(MakeStoreCommandLine("velmora://x?a=1&b=\"2\""),
            u"--from \"1002\" --pseudo-protocol \"velmora://x?a=1&b=\\\"2\\\"\" ");
  // The switch is followed by an empty quoted value, so the program receives two more arguments,
  // the second of them empty.
  for (int32_t pullup : {0, 2}) {
    config().pullup_type = pullup;
    EXPECT_EQ(MakeStoreCommandLine("u"), u"--from \"1002\" --pseudo-protocol \"u\" --silent \"\" ");
  }
}

TEST_F(LaunchMarketTest, WithoutARunningStoreItsProgramIsStartedWithTheUrl) {
  PlaceStorePeer();
  g_global_config->install_json = R"({"report_info":{"k":"v w"}})";
  // With 0 the command line has --silent although the URL says silent=0: the two are decided
  // separately.
  config().pullup_type = 0;
  std::string url;
  ASSERT_TRUE(LaunchWindowActive(url));
  EXPECT_EQ(url,
            "velmora://client/windowActive?velmora_downloader_channel_id=2000&report_info=%7B%22k%22%3A%22v%20w%22%7D"
            "&silent=0&client_type=-1");
  const auto record = WaitForRecord("start");
  ASSERT_FALSE(record.empty());
  // Compares the arguments as the peer received them, which shows that the quoting survived the
  // start and that the empty value after --silent was not lost. The first record line must be this
  // start, so the test needs a record without older lines.
  EXPECT_EQ(record[0]["argv"], nlohmann::json({"--from", "1002", "--pseudo-protocol", url, "--silent", ""}));
}

TEST_F(LaunchMarketTest, AMissingStoreProgramIsLoggedAndFalse) {
  Logger::Instance().Start("velmora_install", std::ios::app);
  std::error_code ec;
  // The error code overload keeps a file that was never there from throwing; either way the
  // program is missing afterwards.
  fs::remove(StoreFolder() / "VelmoraStore.exe", ec);
  // The launch goes through to the start of the program and fails there. Error code 2 is the
  // Windows code for a file that was not found.
  EXPECT_FALSE(LaunchMarketEx("velmora://client/windowActive?x=1"));
  EXPECT_THAT(StopLogAndRead(), ::testing::HasSubstr(
                                    "[LaunchMarketEx]: execute store fail, error_code: 2, protocol_string: "
                                    "velmora://client/windowActive?x=1"));
}

TEST_F(LaunchMarketTest, AStoreThatIsNotReachableStillGetsItsProgramStarted) {
  Logger::Instance().Start("velmora_install", std::ios::app);
  PlaceStorePeer();
  // A process of the store's name that does not listen on IPC.
  const fs::path deaf = testing_support::MakeTempDir("deaf") / "VelmoraStore.exe";
  // The child has the store's file name but lies in a folder of its own, so a search by process
  // name finds it while the real peer stays startable from the store's folder.
  testing_support::PlaceTestChild(deaf, {{"sleep_ms", -1}});
  auto running = platform::SpawnProcess({deaf, {}, std::nullopt});
  ASSERT_TRUE(running.process);

  const std::string url = "velmora://client/windowActive?velmora_downloader_channel_id=1";
  // The failed message is not the final result: the call falls back to starting the program and
  // returns true when that works.
  EXPECT_TRUE(LaunchMarketEx(url));
  const auto record = WaitForRecord("start");
  // Ended before the assertions, so that a failing ASSERT, which leaves the test at once, does not
  // leave the child running.
  running.process->Terminate();
  ASSERT_FALSE(record.empty());
  // There is no --silent here, as the default configuration has pullup_type 1.
  EXPECT_EQ(record[0]["argv"], nlohmann::json({"--from", "1002", "--pseudo-protocol", url}));
  // The log line shows that IPC was tried first; the started program alone would not tell this
  // from a store that was not found running.
  EXPECT_THAT(StopLogAndRead(), ::testing::HasSubstr("[LaunchMarketEx]: ipc pseudo protocol fail, protocol_string: " + url));
}

}  // namespace
