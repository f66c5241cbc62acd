// The whole installer, stamped as it ships, run silently in a fresh sandbox machine against
// the local service: the real downloader, 7-Zip library, Setup.exe programs and registry.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/registry_helpers.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/ipc_listener.h"
#include "tests/support/test_root.h"

#include <cstring>

// Runs the stamped installer as a child process and judges it from outside, by its exit code, the
// registry, the files on disk, the IPC traffic and the requests the server logged. The fixture
// prepares the archives, a DevServer and a stamped executable; each test then publishes a
// component list before it starts the installer. Server faults slow the downloads so that a test
// can stop or kill the process midway.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::BuildDir;

constexpr char16_t kProductKey[] = u"SOFTWARE\\Halvorn\\Velmora";

class SilentInstall : public ::testing::Test {
 protected:
  // The v3 directory must exist before ServeList is called, because an ofstream does not create
  // missing directories. The channel id and version stamped here are the ones the first test looks
  // for in the registry.
  void SetUp() override {
    work_ = testing_support::MakeTempDir("install");
    files_ = work_ / "files";
    replies_ = work_ / "replies";
    fs::create_directories(files_);
    fs::create_directories(replies_ / "v3");
    for (const char* name : {"velmora_store", "velmora_engine", "velmora_broken_setup"})
      fs::copy_file(Fixture(name, ".7z"), files_ / (std::string(name) + ".7z"));
    testing_support::DevServerOptions options;
    options.replies = replies_;
    options.files = files_;
    server_ = std::make_unique<testing_support::DevServer>(options);
    StampInstaller({{"channel_id", 80000}, {"build_id", 7}, {"version", "5.1.0.7"}, {"auto_start_market", 1},
                    {"create_desktop_link", 1}, {"create_start_menu_link", 1}, {"pullup_type", 0}});
  }

  static fs::path Fixture(const std::string& name, const char* ext) {
    return BuildDir() / "fixtures" / "components" / (name + ext);
  }

  // The stored record gets its URL only now, as the address comes from the running server; server_
  // must therefore be set first.
  json Component(const std::string& name) const {
    json record = json::parse(testing_support::ReadFileBytes(Fixture(name, ".json")));
    record["url"] = server_->HttpsUrl("/files/" + name + ".7z");
    return record;
  }

  // Each call overwrites the reply file. The temporary stream closes at the end of the statement,
  // so the text is on disk before an installer is started.
  void ServeList(const json& components) const {
    const json reply = {{"code", 0}, {"data", {{"version", "5.1.0.7"}, {"exp_id", "exp-1"}, {"components", components}}}};
    std::ofstream(replies_ / "v3" / "velmora_client_update.json") << reply.dump();
  }

  void StampInstaller(const json& install_json) {
    const fs::path json_file = work_ / "install.json";
    std::ofstream(json_file) << install_json.dump();
    installer_ = work_ / "VelmoraInstaller.exe";
    const std::string cmd = (BuildDir() / "bin" / "velmora-stamp").string() + " " +
                            (BuildDir() / "bin" / "VelmoraInstaller.exe").string() + " " + json_file.string() +
                            " -o " + installer_.string() + " >/dev/null";
    // ASSERT_EQ needs a function returning void. A failure leaves only this helper, but GoogleTest
    // then skips the test body because SetUp had a fatal failure.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Takes the arguments by value because argv points into these strings. The program path goes in
  // first, since inserting after the pointers were taken could invalidate them.
  pid_t StartInstaller(std::vector<std::string> args) const {
    args.insert(args.begin(), installer_.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, installer_.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }

  // Reaps the child and folds both kinds of ending into one number: a normal exit gives its own
  // code, a signal gives 128 plus its number, so SIGKILL yields 137.
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int RunInstaller(std::vector<std::string> args = {"--mode=2", "--engine-type=1"}) const {
    return Wait(StartInstaller(std::move(args)));
  }

  // The "<absent>" default tells a missing value from one that is present but empty.
  static std::u16string ProductValue(const char16_t* name) {
    return RegReadString(RegRoot::kLocalMachine, kProductKey, name, u"<absent>");
  }

  static fs::path Host(const std::u16string& windows_path) { return *platform::ToHostPath(windows_path); }

  static std::string Tool() { return (BuildDir() / "bin" / "velmora-ipc").string(); }

  // Matches the path exactly, without wildcards, and sees just the requests logged since the last
  // ClearRequests.
  std::vector<json> Gets(const std::string& path) const {
    std::vector<json> out;
    for (const json& r : server_->Requests())
      if (r["method"] == "GET" && r["path"] == path) out.push_back(r);
    return out;
  }

  fs::path work_, files_, replies_, installer_;
  std::unique_ptr<testing_support::DevServer> server_;
};

TEST_F(SilentInstall, InstallsTheProductAndTellsTheSdkClientEachState) {
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  // Listening starts before the installer does, so that the earliest states are not missed.
  testing_support::IpcListener sdk("VelmoraSdk", std::chrono::seconds(8));
  ASSERT_EQ(RunInstaller(), 0);

  const std::u16string install_path = ProductValue(u"InstallPath");
  EXPECT_EQ(install_path, u"C:\\Program Files\\Halvorn\\Velmora");
  EXPECT_EQ(ProductValue(u"Version"), u"5.1.0.7");
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 0), 80000u);
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"OemCounter", 0), 1u);
  EXPECT_TRUE(fs::exists(Host(install_path) / "Application" / "VelmoraStore.exe"));
  // The silent front end leaves the SDK shortcuts of a finished install.
  bool desktop_link = false;
  for (const auto& e : fs::directory_iterator(Host(platform::KnownFolderPath(platform::KnownFolder::kDesktop))))
    desktop_link |= e.path().extension() == ".lnk";
  EXPECT_TRUE(desktop_link);

  // Every state notice reaches the SDK client twice (global, then local channel), in order.
  const std::string printed = sdk.Output();
  std::vector<std::string> statuses;
  // The search text is 10 characters long, so at + 10 is the first character of the value.
  // Skipping "active" and immediate repeats reduces the two copies of a notice to one entry, even
  // with an "active" between them.
  for (size_t at = printed.find("\"status\":\""); at != std::string::npos; at = printed.find("\"status\":\"", at + 1)) {
    const size_t begin = at + 10, end = printed.find('"', begin);
    const std::string status = printed.substr(begin, end - begin);
    if (status != "active" && (statuses.empty() || statuses.back() != status)) statuses.push_back(status);
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"INIT", "complete", "BeginInstall", "Installing", "Installed"}))
      << printed;
}

TEST_F(SilentInstall, AStopOverIpcEndsASlowDownloadAsStoppedByTheUser) {
  // The reduced rate keeps the downloads running long enough for the stop to arrive in the middle
  // of them.
  server_->SetFaults(json::array({{{"path", "/files/*"}, {"method", "GET"}, {"rate", 50000}}}));
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  const pid_t installer = StartInstaller({"--mode=2", "--engine-type=1"});
  // Ends as soon as the store archive is requested or the tool reports Installer online, whichever
  // comes first; 200 rounds of 50 ms bound the sleeping to 10 s.
  for (int i = 0; i < 200 && Gets("/files/velmora_store.7z").empty() &&
                  std::system((Tool() + " online Installer >/dev/null 2>&1").c_str()) != 0;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop may have ended on the online check alone, so this gives the download time to get
  // under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(std::system((Tool() + " packet --from VelmoraSdk --to Installer --msg 50002 --data '{\"code\":2}' >/dev/null 2>&1").c_str()), 0);
  // A code below 128 also shows that the process ended by itself and not by a signal.
  EXPECT_EQ(Wait(installer), 102);
  EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>");
}

TEST_F(SilentInstall, AKilledInstallerResumesItsDownloadOnTheNextRun) {
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  // Slow enough per connection that the archive is far from done when the downloader has
  // flushed its index (every 10 s).
  server_->SetFaults(json::array({{{"path", "/files/velmora_engine.7z"}, {"method", "GET"}, {"rate", 4000}}}));
  const pid_t first = StartInstaller({"--mode=2", "--engine-type=1"});
  // Twelve seconds leaves about two after the first index flush. A kill before that flush would
  // leave the second run no index to resume from.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  kill(first, SIGKILL);
  // Reaps the killed process, so it is gone before the second run starts; the result, 137, is of
  // no interest.
  Wait(first);
  server_->SetFaults(json::array());
  // Without this, Gets would also return the first run's requests and the checks below would mix
  // both runs.
  server_->ClearRequests();
  ASSERT_EQ(RunInstaller(), 0);

  // The second run asked only for what the first had not kept.
  bool resumed = false;
  for (const json& r : Gets("/files/velmora_engine.7z")) {
    const std::string range = r.value("range", "");
    // A missing range or one starting at byte 0 is a fresh start, while "bytes=4096-" counts as
    // resumed. One such request is enough, as a download may use several.
    resumed |= !range.empty() && range.rfind("bytes=0-", 0) != 0;
  }
  EXPECT_TRUE(resumed) << json(Gets("/files/velmora_engine.7z")).dump();
  // This archive was not slowed, so the first run had time to finish it and the second must not
  // ask for it at all.
  EXPECT_TRUE(Gets("/files/velmora_store.7z").empty());
  // Walks the sandbox's whole C: drive, so a leftover partial download or index is found wherever
  // it was kept.
  for (const auto& e : fs::recursive_directory_iterator(*platform::ToHostPath(u"C:\\"))) {
    const std::string ext = e.path().extension().string();
    EXPECT_TRUE(ext != ".slicedl" && ext != ".sliceindex") << e.path();
  }
}

}  // namespace
