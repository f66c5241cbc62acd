// The install task in-process against the local service: the real downloader, 7-Zip library,
// Setup.exe programs and registry, with a front end that records the notices.
#include "src/impl/install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "ipc/ipc_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "report_events/installer_report_events.h"
#include "report_events/report_mgr.h"
#include "src/global_config.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/ipc_listener.h"
#include "tests/support/log_file.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::BuildDir;

// Under the machine root. The tests take this key's InstallPath value as the sign that the product
// is installed.
constexpr char16_t kProductKey[] = u"SOFTWARE\\Halvorn\\Velmora";

// Asks the system's md5sum, whose output starts with 32 hex digits; the 33rd element stays zero
// and ends the string. A short read gives an empty text. The path goes between single quotes, so
// it may hold blanks but no single quote.
std::string Md5Sum(const fs::path& p) {
  FILE* pipe = popen(("md5sum '" + p.string() + "'").c_str(), "r");
  char md5[33] = {};
  if (fread(md5, 1, 32, pipe) != 32) md5[0] = 0;
  pclose(pipe);
  return md5;
}

// Notices arrive on whichever thread runs the task while the test may wait on another, so all
// access to states_ is under the mutex. Only install notices are recorded, as plain numbers.
class RecordingFrontEnd : public IInstallNotify {
 public:
  void OnInstallNotify(const InstallNotifyInfo& info) override {
    std::lock_guard lock(mutex_);
    states_.push_back(static_cast<int>(info.state));
    changed_.notify_all();
  }
  // Blocks until a notice of the state has come.
  void WaitForState(int state) {
    std::unique_lock lock(mutex_);
    // The whole history is searched, not just the newest notice, so a state that came before the
    // call returns at once. There is no time limit.
    changed_.wait(lock, [&] { return std::find(states_.begin(), states_.end(), state) != states_.end(); });
  }
  void OnAppNotify(const InstallerAppInstallState&) override {}
  void HandleInstallNotify(const InstallNotifyInfo&) override {}
  void HandleAppNotify(const InstallerAppInstallState&) override {}
  void OnUserInstallCtrl(const InstallCtrl&) override {}

  // The states in order, without the download progress (3): it is throttled, so how many
  // come depends on the transfer's speed.
  std::vector<int> States() const {
    std::lock_guard lock(mutex_);
    std::vector<int> kept;
    for (int s : states_)
      if (s != 3) kept.push_back(s);
    return kept;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> states_;
};

// The events the task reports, by name, with their parameters.
class ReportedEvents {
 public:
  // The observer is called from the code that reports, possibly on another thread, hence the lock
  // around the list.
  ReportedEvents() {
    ReportMgr::GetInstance().SetObserver([this](const std::string& name, const std::map<std::string, std::string>& p) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(name, p);
    });
  }
  // The observer holds a pointer to this object and must be gone before the list is destroyed.
  ~ReportedEvents() { ReportMgr::GetInstance().SetObserver(nullptr); }
  // Returns copies in the order reported, which stay valid while further events come in.
  std::vector<std::map<std::string, std::string>> Of(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& [n, p] : events_)
      if (n == name) out.push_back(p);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> events_;
};

// Each test gets a work folder and a server of its own. The usual order is to write the list with
// ServeList, call Run, then look at the registry, the folders, the recorded states and the
// server's log.
class InstallTask : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInstallerRunFacts(&ReadInstallerRunFacts);  // as start-up does
    PathManager::Instance().Init(u"Velmora");
    // Sets the install, data and download folders that the tests later turn into host paths.
    g_global_config->InitDefaultPaths();
    g_global_config->install_config.channel_id = 80000;
    g_global_config->install_config.pullup_type = 0;
    g_global_config->engine_type = 1;

    work_ = testing_support::MakeTempDir("install");
    files_ = work_ / "files";
    fs::create_directories(files_);
    fs::create_directories(work_ / "replies" / "v3");
    // Only the archives go to the served folder. The JSON record of each stays with the fixtures,
    // where Component reads it.
    for (const char* name : {"velmora_store", "velmora_engine", "velmora_broken_setup"})
      fs::copy_file(Fixture(name, ".json").replace_extension(".7z"), files_ / (std::string(name) + ".7z"));
    testing_support::DevServerOptions options;
    options.replies = work_ / "replies";
    options.files = files_;
    // Started once its folders exist. The list itself is written later, by ServeList, and may
    // change between runs of one test.
    server_ = std::make_unique<testing_support::DevServer>(options);
  }

  static fs::path Fixture(const std::string& name, const char* ext) {
    return BuildDir() / "fixtures" / "components" / (name + ext);
  }

  json Component(const std::string& name) const {
    json record = json::parse(testing_support::ReadFileBytes(Fixture(name, ".json")));
    // The address has to be filled in now because the server is made anew for each test. Size and
    // MD5 stay as the fixture recorded them.
    record["url"] = server_->HttpsUrl("/files/" + name + ".7z");
    return record;
  }

  // A component served from bytes of our own, announced with their real size and MD5.
  json ServedFile(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the size and MD5 taken next
    // describe the complete file.
    std::ofstream(files_ / (name + ".7z"), std::ios::binary) << bytes;
    return {{"name", name}, {"type", 2}, {"size", bytes.size()}, {"version", "1"},
            {"md5", Md5Sum(files_ / (name + ".7z"))}, {"url", server_->HttpsUrl("/files/" + name + ".7z")}};
  }

  // Replaces the reply to /v3/velmora_client_update. The version and exp_id given here are what a
  // successful run writes to the registry as Version and ExperimentId.
  void ServeList(const json& components) const {
    const json reply = {{"code", 0}, {"data", {{"version", "5.1.0.7"}, {"exp_id", "exp-1"}, {"components", components}}}};
    std::ofstream(work_ / "replies" / "v3" / "velmora_client_update.json") << reply.dump();
  }

  int Run() {
    // A new front end and a new task for each run, so the recorded states belong to this run
    // alone.
    front_end_ = std::make_shared<RecordingFrontEnd>();
    install_ = std::make_shared<Install>(front_end_);
    return install_->Run();
  }

  size_t Gets(const std::string& path) const {
    size_t n = 0;
    // Each matching request adds one. A file fetched in slices counts once per request, so callers
    // that expect slices ask for at least one.
    for (const json& r : server_->Requests()) n += r["method"] == "GET" && r["path"] == path;
    return n;
  }

  // What an earlier run of the same test installed goes, so each run starts on a machine without it.
  static void ForgetProduct() { DeleteRegistryTree(RegRoot::kLocalMachine, kProductKey); }

  static std::u16string ProductValue(const char16_t* name) {
    // The marker sets a missing value apart from one that is present but empty.
    return RegReadString(RegRoot::kLocalMachine, kProductKey, name, u"<absent>");
  }

  fs::path ComponentFolder(const char* name) const {
    // The folder a component is extracted to, under the data folder and mapped from its Windows
    // path to the host's. The name is widened byte by byte and must be ASCII.
    return *platform::ToHostPath(platform::JoinWindowsPath(g_global_config->data_dir,
                                                           u"Component\\" + std::u16string(name, name + strlen(name))));
  }

  // Members are destroyed from the last to the first, so the task goes before its front end, and
  // both before the server.
  fs::path work_, files_;
  std::unique_ptr<testing_support::DevServer> server_;
  std::shared_ptr<RecordingFrontEnd> front_end_;
  std::shared_ptr<Install> install_;
};

TEST_F(InstallTask, DownloadsAndInstallsEveryComponent) {
  // Turning auto-start off shows up twice below: in the two switches, and in an extra argument to
  // Setup.exe.
  g_global_config->install_config.auto_start_market = 0;
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(g_global_config->exit_code, 0);
  // 1 starts the run and 8 ends it well; 5, 6 and 7 belong to installing, with one 6 for each of
  // the two components.
  EXPECT_EQ(front_end_->States(), (std::vector<int>{1, 5, 6, 6, 7, 8}));

  EXPECT_EQ(ProductValue(u"InstallPath"), g_global_config->install_dir);
  EXPECT_EQ(ProductValue(u"VelmoraData"), g_global_config->data_dir);
  EXPECT_EQ(ProductValue(u"Version"), u"5.1.0.7");
  EXPECT_EQ(ProductValue(u"ExperimentId"), u"exp-1");
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ClientType", 9), 1u);  // no Android component
  const std::u16string settings = std::u16string(kProductKey) + u"\\Settings\\VelmoraStore";
  // The read falls back to 9, so a switch that was not written can't pass for one that is off.
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, settings, u"VelmoraAutoStartSwitch", 9), 0u);
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, settings, u"AppStoreAutoStartSwitch", 9), 0u);
  EXPECT_NE(RegReadString(RegRoot::kLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora",
                          u"UninstallString", u""),
            u"");
  // A command line under this key is what the Windows shell runs to open the product's links. Only
  // its presence is checked.
  EXPECT_NE(RegReadString(RegRoot::kClassesRoot, u"Velmora\\shell\\open\\command", u"", u""), u"");

  // With the store's auto-start off, Setup.exe is also told not to create its service.
  const json expected = json::array({"--install", "1", "--no-create-desktop-link", "1", "--no-create-service", "",
                                     "--no-create-start-menu-link", "1"});
  for (const char* name : {"velmora_store", "velmora_engine"})
    EXPECT_EQ(json::parse(testing_support::ReadFileBytes(ComponentFolder(name) / "setup-argv.json")), expected) << name;
  const fs::path app = *platform::ToHostPath(platform::JoinWindowsPath(g_global_config->install_dir, u"Application"));
  EXPECT_TRUE(fs::exists(app / "VelmoraStore.exe"));
  EXPECT_TRUE(fs::exists(app / "bin" / "VelmoraEngine.exe"));
  // Archives stay for the next run; the downloader leaves nothing of its own behind.
  const fs::path downloads = *platform::ToHostPath(g_global_config->download_directory);
  // Looks at what is left in the folder after both downloads are complete.
  for (const auto& entry : fs::directory_iterator(downloads)) {
    const std::string ext = entry.path().extension().string();
    EXPECT_TRUE(ext != ".slicedl" && ext != ".sliceindex") << entry.path();
  }
}

TEST_F(InstallTask, ArchivesAlreadyPresentWithTheirMd5AreNotFetched) {
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  const fs::path downloads = *platform::ToHostPath(g_global_config->download_directory);
  fs::create_directories(downloads);
  // These are the very bytes the list announces, so the MD5 agrees. The second file has the right
  // name but wrong content.
  fs::copy_file(files_ / "velmora_store.7z", downloads / "velmora_store.7z");
  std::ofstream(downloads / "velmora_engine.7z") << "stale bytes of an earlier, broken download";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Gets("/files/velmora_store.7z"), 0u);
  EXPECT_GE(Gets("/files/velmora_engine.7z"), 1u);  // the stale archive was deleted and fetched anew
}

TEST_F(InstallTask, FailuresEndInTheirExitCodeAndRemoveTheNewProductKey) {
  json wrong_md5 = Component("velmora_engine");
  // Well formed as an MD5 but not that of the archive, so the download completes and the
  // comparison fails.
  wrong_md5["md5"] = std::string(32, 'a');
  json negative_size = Component("velmora_store");
  negative_size["size"] = -1;
  std::string corrupt = testing_support::ReadFileBytes(files_ / "velmora_engine.7z");
  // Changes one byte in the middle and leaves the length alone. ServedFile then announces the MD5
  // of the changed bytes, so the download passes and the fault shows at extraction, as exit code
  // 5.
  corrupt[corrupt.size() / 2] ^= 0x55;
  // A detail of -1 means that the detail code is not checked for that case.
  const struct {
    const char* what;
    json list;
    int exit_code;
    int detail;
  } cases[] = {
      {"wrong md5", json::array({wrong_md5}), 7, 1},
      {"failing Setup.exe", json::array({Component("velmora_broken_setup")}), 3, 70},
      {"corrupt archive", json::array({Component("velmora_store"), ServedFile("corrupt", corrupt)}), 5, -1},
      {"empty list", json::array(), 6, -1},
      {"a size out of range", json::array({negative_size}), 6, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The configuration is shared by all the rounds, so a code left by the previous case must not
    // count for this one.
    g_global_config->exit_code = 0;
    g_global_config->detail_code_0 = 0;
    ServeList(c.list);
    EXPECT_EQ(Run(), c.exit_code);
    EXPECT_EQ(g_global_config->exit_code, c.exit_code);
    if (c.detail >= 0) {
      EXPECT_EQ(g_global_config->detail_code_0, c.detail);
    }
    // This holds even where a good component stands before the bad one in the list: the product
    // key does not outlive a failed run.
    EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>");
    const std::vector<int> states = front_end_->States();
    // 100 is the closing state of a failure, and 8, the good end, must not occur anywhere before
    // it.
    EXPECT_EQ(states.back(), 100);
    EXPECT_EQ(std::count(states.begin(), states.end(), 8), 0);
  }
}

TEST_F(InstallTask, EachInstallActionGoesThroughItsStates) {
  ServeList(json::array({Component("velmora_store")}));
  const fs::path archive = *platform::ToHostPath(g_global_config->download_directory) / "velmora_store.7z";
  // In order: the install-only runs take the list a download-only run of the product's SDK left.
  const struct {
    const char* what;
    int32_t action;
    const char* sdk_product;
    std::vector<int> states;
    int exit_code;
    bool installed;
  } cases[] = {
      {"download only", 1, "sdk-demo", {1, 8}, 0, false},
      {"install only, from the cached list", 2, "sdk-demo", {1, 5, 6, 7, 8}, 0, true},
      {"download and install", 0, "", {1, 5, 6, 7, 8}, 0, true},
      {"an action of no kind", 3, "", {1, 8}, 0, false},
      {"install only without a cached list", 2, "", {1, 5, 100}, 6, false},
      {"download only, again", 1, "sdk-demo", {1, 8}, 0, false},
      {"install only of an archive changed since", 2, "sdk-demo", {1, 5, 6, 100}, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, an installation from an earlier row would make the installed check pass.
    ForgetProduct();
    g_global_config->exit_code = 0;
    g_global_config->install_action = c.action;
    g_global_config->sdk_product = c.sdk_product;
    // Only the last row expects 7. Bytes added to the downloaded archive change its MD5, and since
    // the states get as far as 6, the archive is checked again when it is installed.
    if (c.exit_code == 7) std::ofstream(archive, std::ios::binary | std::ios::app) << "tampered";
    // The count of list requests below must not include those of earlier rows.
    server_->ClearRequests();
    EXPECT_EQ(Run(), c.exit_code);
    EXPECT_EQ(g_global_config->exit_code, c.exit_code);
    EXPECT_EQ(front_end_->States(), c.states);
    // Both directions are tested: a download-only run must leave the product key without its
    // InstallPath.
    EXPECT_EQ(ProductValue(u"InstallPath") != u"<absent>", c.installed);
    size_t list_requests = 0;
    for (const json& r : server_->Requests()) list_requests += r["path"] == "/v3/velmora_client_update";
    // The conditional binds more loosely than the two comparisons, so actions 0 and 1 expect one
    // request. Action 2 relies on the stored list and 3 does nothing, so they expect none.
    EXPECT_EQ(list_requests, c.action == 0 || c.action == 1 ? 1u : 0u);
  }
}

TEST_F(InstallTask, TheListRequestRetriesThenFallsBackToWinHttp) {
  const struct {
    const char* what;
    json faults;
    int exit_code;
    int detail_code_0, detail_code_2;
  } cases[] = {
      {"a service that stays down", json::array({{{"path", "/v3/velmora_client_update"}, {"status", 503}}}), 1, 503, 503},
      // Only the WinHTTP request gets the list: the run is a success like any other.
      {"a list only WinHTTP gets", json::array({{{"path", "/v3/velmora_client_update"}, {"status", 500}, {"times", 15}}}),
       0, 0, 0},
  };
  // One reply serves both cases. Whether it gets through is decided by the faults: with 15 of them
  // the 16th request is answered, and without a limit none is.
  ServeList(json::array({Component("velmora_store")}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetProduct();
    g_global_config->exit_code = 0;
    // Cleared in each round so that the second case shows a success leaving them at 0, in spite of
    // the fifteen failed requests before it.
    for (auto* detail : {&g_global_config->detail_code_0, &g_global_config->detail_code_1,
                         &g_global_config->detail_code_2, &g_global_config->detail_code_3})
      *detail = 0;
    server_->ClearRequests();
    server_->SetFaults(c.faults);
    // Lives for one round, so the events of the other case are not mixed in.
    const ReportedEvents events;
    EXPECT_EQ(Run(), c.exit_code);
    EXPECT_EQ(g_global_config->exit_code, c.exit_code);
    size_t posts = 0;
    for (const json& r : server_->Requests()) posts += r["path"] == "/v3/velmora_client_update";
    EXPECT_EQ(posts, 16u);  // fifteen over libcurl, then one over WinHTTP
    EXPECT_EQ(g_global_config->detail_code_0, c.detail_code_0);
    EXPECT_EQ(g_global_config->detail_code_2, c.detail_code_2);
    EXPECT_EQ(ProductValue(u"InstallPath") != u"<absent>", c.exit_code == 0);
    // Whichever of these events were reported must carry the run's exit code as text.
    for (const char* name : {"installer_download_complete", "installer_install_complete"})
      for (const auto& e : events.Of(name)) EXPECT_EQ(e.at("error_code"), std::to_string(c.exit_code)) << name;
  }
}

TEST_F(InstallTask, TheWinHttpDownloadFinishesWhatTheSizeRequestRefusedOnAFreshMachine) {
  // Only HEAD is refused. The size request can't be answered, while a plain GET for the same file
  // still works.
  server_->SetFaults(json::array({{{"path", "/files/*"}, {"method", "HEAD"}, {"status", 503}}}));
  ServeList(json::array({Component("velmora_store")}));
  // Makes sure of the premise: the download folder does not exist, so the run has to create it.
  ASSERT_FALSE(fs::exists(*platform::ToHostPath(g_global_config->download_directory)));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(g_global_config->exit_code, 0);
  // The refused size request must leave no error code behind once the fallback has succeeded.
  EXPECT_EQ(g_global_config->detail_code_0, 0);
  EXPECT_EQ(Gets("/files/velmora_store.7z"), 1u);  // the fallback's one GET
  EXPECT_NE(ProductValue(u"InstallPath"), u"<absent>");
}

TEST_F(InstallTask, APlantedDataFolderLinkLeadsNothingOutOfTheMachineRoot) {
  const fs::path outside = testing_support::MakeTempDir("outside");
  // The component folders lie under the data folder, so extracting there would write to the
  // outside folder through this link.
  fs::create_directory_symlink(outside, *platform::ToHostPath(g_global_config->data_dir));
  // Moved away from the linked folder so that the download can succeed and extraction is the step
  // that fails.
  g_global_config->download_directory = u"C:\\Downloads";
  ServeList(json::array({Component("velmora_store")}));
  EXPECT_EQ(Run(), 5);  // no extraction through the link
  // The exit code alone would not show it: a file could have been written before the failure.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>");
}

TEST_F(InstallTask, StopDuringASlowDownloadEndsSoonAsStoppedByTheUser) {
  // Slowed so that the transfers are still going when the stop arrives.
  server_->SetFaults(json::array({{{"path", "/files/*"}, {"method", "GET"}, {"rate", 20000}}}));
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  // Built here and not by Run(), because the other thread uses both objects while the task is
  // running.
  front_end_ = std::make_shared<RecordingFrontEnd>();
  install_ = std::make_shared<Install>(front_end_);
  std::thread stopper([&] {
    front_end_->WaitForState(3);  // the download is under way
    install_->Stop();
  });
  const int result = install_->Run();
  // Joined before any check, since the thread uses members of this test.
  stopper.join();
  // Stopped while it downloaded: a stop that waited for the downloads would have installed.
  EXPECT_EQ(result, 102);
  // 101 closes a stopped run, as 100 closes a failed one.
  EXPECT_EQ(front_end_->States().back(), 101);
  EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>");
}

TEST_F(InstallTask, PauseParksTheTransfersWithOnePausedNoticeAndResumeFinishesThem) {
  // Slow enough for the pause to catch the slices half way; the limit stays on for the resumed
  // requests.
  server_->SetFaults(json::array({{{"path", "/files/*"}, {"method", "GET"}, {"rate", 200000}}}));
  ServeList(json::array({Component("velmora_engine")}));
  // Plays the SDK's side of the channel and gathers the notices sent to it. It is there before the
  // task starts, so that an early notice is not missed.
  testing_support::IpcListener sdk("VelmoraSdk", std::chrono::seconds(3));
  ipc::IpcManager::GetInstance().Init(ipc::ClientType::Installer);  // as start-up does
  front_end_ = std::make_shared<RecordingFrontEnd>();
  install_ = std::make_shared<Install>(front_end_);
  int result = -1;
  std::thread worker([&] { result = install_->Run(); });
  // Progress has been reported, so there are transfers to park.
  front_end_->WaitForState(3);
  install_->Pause();
  // Resuming earlier could overtake the pause. Waiting for its notice makes sure it took effect.
  EXPECT_TRUE(sdk.WaitFor(R"("status":"paused")"));
  install_->Resume();
  worker.join();
  ipc::IpcManager::GetInstance().Stop();
  EXPECT_EQ(result, 0);
  const std::string notices = sdk.Output();
  size_t paused = 0;
  // Counts every occurrence in the output, starting each search one character past the last hit.
  // Parking several slices must still give a single notice.
  for (size_t at = notices.find(R"("status":"paused")"); at != std::string::npos;
       at = notices.find(R"("status":"paused")", at + 1))
    ++paused;
  EXPECT_EQ(paused, 1u);
  // A parked slice goes on where it stood: a later request for the same slice end starts further on.
  std::map<std::string, std::set<std::string>> starts_by_end;
  for (const json& r : server_->Requests()) {
    const std::string range = r.value("range", "");
    const size_t dash = range.find('-');
    // Splits a range at its dash and groups the starts by end. For example, bytes=0-999 and
    // bytes=400-999 share the key -999 and leave two starts, which is what a slice taken up again
    // looks like.
    if (r["method"] == "GET" && dash != std::string::npos) starts_by_end[range.substr(dash)].insert(range.substr(0, dash));
  }
  bool resumed = false;
  // One slice with two starts is enough, as some may have finished before the pause.
  for (const auto& [end, starts] : starts_by_end) resumed |= starts.size() > 1;
  EXPECT_TRUE(resumed) << json(server_->Requests()).dump();
}

TEST_F(InstallTask, AStalledDownloadIsPausedAndResumedByTheStallStrategy) {
  // The checks below read the log, so logging has to be on before the run.
  testing_support::StartInstallerLog();
  // The first request for the archive stops sending for good after 1000 bytes.
  server_->SetFaults(json::array(
      {{{"path", "/files/velmora_engine.7z"}, {"method", "GET"}, {"stall_after", 1000}, {"stall_ms", 0}, {"times", 1}}}));
  ServeList(json::array({Component("velmora_engine")}));
  EXPECT_EQ(Run(), 0);
  const std::string log = testing_support::LogText();
  EXPECT_NE(log.find("resume slicedl 1 times"), std::string::npos);
  // The pause and resume must have been enough: a restart would be a second, harsher remedy. The
  // fault applies to one request, so the resumed one gets its data.
  EXPECT_EQ(log.find("restart slicedl"), std::string::npos);
  EXPECT_NE(ProductValue(u"InstallPath"), u"<absent>");
}

// The bounds of the component download: a size request that is never answered fails its attempt
// within the stall bound and the download goes on, and an archive never grows past its listed
// size on either road.
class InstallDownloadBounds : public InstallTask {
 protected:
  void SetUp() override {
    // Set before the base set-up, so that whatever reads it there or later finds the bound of one
    // second.
    setenv("VELMORA_HTTP_STALL_TIMEOUT_MS", "1000", 1);
    InstallTask::SetUp();
  }
  // The variable belongs to the process and would otherwise shorten the bound for tests that
  // follow.
  void TearDown() override { unsetenv("VELMORA_HTTP_STALL_TIMEOUT_MS"); }

  // Runs the task, stopping it when it hangs far past every bound.
  int RunBounded() {
    front_end_ = std::make_shared<RecordingFrontEnd>();
    install_ = std::make_shared<Install>(front_end_);
    // The async policy gives the run a thread of its own. A deferred run would not start before
    // get(), and wait_for could not time it.
    auto run = std::async(std::launch::async, [this] { return install_->Run(); });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << "the install hung";
      // Stopping lets the hung run return, so that get() below does not block for good.
      install_->Stop();
    }
    return run.get();
  }
};

TEST_F(InstallDownloadBounds, ASizeRequestNeverAnsweredFailsInTimeAndTheDownloadGoesOn) {
  // Only the first HEAD for the archive hangs; a repeated one is answered as usual.
  server_->SetFaults(
      json::array({{{"path", "/files/velmora_store.7z"}, {"method", "HEAD"}, {"hang", true}, {"times", 1}}}));
  ServeList(json::array({Component("velmora_store")}));
  EXPECT_EQ(RunBounded(), 0);
  size_t heads = 0;
  for (const json& r : server_->Requests()) heads += r["method"] == "HEAD";
  EXPECT_GE(heads, 1u);  // the one that hung is logged only when the server stops
}

TEST_F(InstallDownloadBounds, AnArchiveNeverGrowsPastItsListedSize) {
  // The server streams 100000 bytes without a Content-Length for a component listed at 1000.
  json component = ServedFile("endless", std::string(100000, 'x'));
  // Lowered after the record was made, so the server sends a hundred times what the list allows.
  component["size"] = 1000;
  server_->SetFaults(json::array({{{"path", "/files/endless.7z"}, {"chunked", true}}}));
  ServeList(json::array({component}));
  EXPECT_EQ(RunBounded(), 2);
  // The code says that the limit ended the transfer, and not a wrong MD5 found afterwards, which
  // gives exit code 7.
  EXPECT_EQ(g_global_config->detail_code_1, int32_t(platform::kErrorFileTooLarge));
  const fs::path downloads = *platform::ToHostPath(g_global_config->download_directory);
  for (const auto& entry : fs::directory_iterator(downloads)) {
    // Partial files count as well: whatever the download left in the folder must keep to the
    // limit. Folders are passed over.
    if (entry.is_regular_file()) {
      EXPECT_LE(entry.file_size(), 1000u) << entry.path();
    }
  }
}

TEST_F(InstallTask, AnSdkInstallAsksTheDownloadOnlyInstallerOfItsChannelToStop) {
  // Another process plays the download-only installer and prints what reaches it.
  testing_support::IpcListener peer("InstallerDownloader", std::chrono::seconds(20), 1);
  ipc::IpcManager::GetInstance().Init(ipc::ClientType::Installer);  // as start-up does
  // Naming an SDK product, with the default action, makes this the kind of run that addresses the
  // other installer.
  g_global_config->sdk_product = "sdk-demo";
  ServeList(json::array({Component("velmora_store")}));
  // The install itself goes through; asking the other process to stop doesn't end this one.
  EXPECT_EQ(Run(), 0);
  ipc::IpcManager::GetInstance().Stop();
  const std::string printed = peer.Output();
  EXPECT_NE(printed.find("50001"), std::string::npos) << printed;
  // The message carries the channel set in SetUp, which lets the receiver compare it with its own.
  EXPECT_NE(printed.find("\"channel_id\":80000"), std::string::npos) << printed;
}

}  // namespace
