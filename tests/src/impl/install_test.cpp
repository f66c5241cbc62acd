// The install task in-process against the local service: the real downloader, 7-Zip library,
// Setup.exe programs and registry, with a front end that records the notices.
#include "src/impl/install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "ipc/ipc_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/win_path.h"
#include "src/global_config.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::BuildDir;

constexpr char16_t kProductKey[] = u"SOFTWARE\\Halvorn\\Velmora";

std::string Md5Sum(const fs::path& p) {
  FILE* pipe = popen(("md5sum '" + p.string() + "'").c_str(), "r");
  char md5[33] = {};
  if (fread(md5, 1, 32, pipe) != 32) md5[0] = 0;
  pclose(pipe);
  return md5;
}

class RecordingFrontEnd : public IInstallNotify {
 public:
  void OnInstallNotify(const InstallNotifyInfo& info) override {
    std::lock_guard lock(mutex_);
    states_.push_back(static_cast<int>(info.state));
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
  std::vector<int> states_;
};

class InstallTask : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    g_global_config->InitDefaultPaths();
    g_global_config->install_config.channel_id = 80000;
    g_global_config->install_config.pullup_type = 0;
    g_global_config->engine_type = 1;

    work_ = testing_support::MakeTempDir("install");
    files_ = work_ / "files";
    fs::create_directories(files_);
    fs::create_directories(work_ / "replies" / "v3");
    for (const char* name : {"velmora_store", "velmora_engine", "velmora_broken_setup"})
      fs::copy_file(Fixture(name, ".json").replace_extension(".7z"), files_ / (std::string(name) + ".7z"));
    testing_support::DevServerOptions options;
    options.replies = work_ / "replies";
    options.files = files_;
    server_ = std::make_unique<testing_support::DevServer>(options);
  }

  static fs::path Fixture(const std::string& name, const char* ext) {
    return BuildDir() / "fixtures" / "components" / (name + ext);
  }

  json Component(const std::string& name) const {
    json record = json::parse(testing_support::ReadFileBytes(Fixture(name, ".json")));
    record["url"] = server_->HttpsUrl("/files/" + name + ".7z");
    return record;
  }

  // A component served from bytes of our own, announced with their real size and MD5.
  json ServedFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(files_ / (name + ".7z"), std::ios::binary) << bytes;
    return {{"name", name}, {"type", 2}, {"size", bytes.size()}, {"version", "1"},
            {"md5", Md5Sum(files_ / (name + ".7z"))}, {"url", server_->HttpsUrl("/files/" + name + ".7z")}};
  }

  void ServeList(const json& components) const {
    const json reply = {{"code", 0}, {"data", {{"version", "5.1.0.7"}, {"exp_id", "exp-1"}, {"components", components}}}};
    std::ofstream(work_ / "replies" / "v3" / "velmora_client_update.json") << reply.dump();
  }

  int Run() {
    front_end_ = std::make_shared<RecordingFrontEnd>();
    install_ = std::make_shared<Install>(front_end_);
    return install_->Run();
  }

  size_t Gets(const std::string& path) const {
    size_t n = 0;
    for (const json& r : server_->Requests()) n += r["method"] == "GET" && r["path"] == path;
    return n;
  }

  static std::u16string ProductValue(const char16_t* name) {
    return RegReadString(RegRoot::kLocalMachine, kProductKey, name, u"<absent>");
  }

  fs::path ComponentFolder(const char* name) const {
    return *platform::ToHostPath(platform::JoinWindowsPath(g_global_config->data_dir,
                                                           u"Component\\" + std::u16string(name, name + strlen(name))));
  }

  fs::path work_, files_;
  std::unique_ptr<testing_support::DevServer> server_;
  std::shared_ptr<RecordingFrontEnd> front_end_;
  std::shared_ptr<Install> install_;
};

TEST_F(InstallTask, DownloadsAndInstallsEveryComponent) {
  g_global_config->install_config.auto_start_market = 0;
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(g_global_config->exit_code, 0);
  EXPECT_EQ(front_end_->States(), (std::vector<int>{1, 5, 6, 6, 7, 8}));

  EXPECT_EQ(ProductValue(u"InstallPath"), g_global_config->install_dir);
  EXPECT_EQ(ProductValue(u"VelmoraData"), g_global_config->data_dir);
  EXPECT_EQ(ProductValue(u"Version"), u"5.1.0.7");
  EXPECT_EQ(ProductValue(u"ExperimentId"), u"exp-1");
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ClientType", 9), 1u);  // no Android component
  const std::u16string settings = std::u16string(kProductKey) + u"\\Settings\\VelmoraStore";
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, settings, u"VelmoraAutoStartSwitch", 9), 0u);
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, settings, u"AppStoreAutoStartSwitch", 9), 0u);
  EXPECT_NE(RegReadString(RegRoot::kLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora",
                          u"UninstallString", u""),
            u"");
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
  for (const auto& entry : fs::directory_iterator(downloads)) {
    const std::string ext = entry.path().extension().string();
    EXPECT_TRUE(ext != ".slicedl" && ext != ".sliceindex") << entry.path();
  }
}

TEST_F(InstallTask, ArchivesAlreadyPresentWithTheirMd5AreNotFetched) {
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  const fs::path downloads = *platform::ToHostPath(g_global_config->download_directory);
  fs::create_directories(downloads);
  fs::copy_file(files_ / "velmora_store.7z", downloads / "velmora_store.7z");
  std::ofstream(downloads / "velmora_engine.7z") << "stale bytes of an earlier, broken download";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Gets("/files/velmora_store.7z"), 0u);
  EXPECT_GE(Gets("/files/velmora_engine.7z"), 1u);  // the stale archive was deleted and fetched anew
}

TEST_F(InstallTask, FailuresEndInTheirExitCodeAndRemoveTheNewProductKey) {
  json wrong_md5 = Component("velmora_engine");
  wrong_md5["md5"] = std::string(32, 'a');
  std::string corrupt = testing_support::ReadFileBytes(files_ / "velmora_engine.7z");
  corrupt[corrupt.size() / 2] ^= 0x55;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_global_config->exit_code = 0;
    g_global_config->detail_code_0 = 0;
    ServeList(c.list);
    EXPECT_EQ(Run(), c.exit_code);
    EXPECT_EQ(g_global_config->exit_code, c.exit_code);
    if (c.detail >= 0) {
      EXPECT_EQ(g_global_config->detail_code_0, c.detail);
    }
    EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>");
    const std::vector<int> states = front_end_->States();
    EXPECT_EQ(states.back(), 100);
    EXPECT_EQ(std::count(states.begin(), states.end(), 8), 0);
  }
}

TEST_F(InstallTask, AServiceThatIsDownEndsInOneAfterEveryRetry) {
  server_->SetFaults(json::array({{{"path", "/v3/velmora_client_update"}, {"status", 503}}}));
  ServeList(json::array({Component("velmora_store")}));
  EXPECT_EQ(Run(), 1);
  size_t posts = 0;
  for (const json& r : server_->Requests()) posts += r["path"] == "/v3/velmora_client_update";
  EXPECT_EQ(posts, 16u);  // fifteen over libcurl, then one over WinHTTP
  EXPECT_EQ(g_global_config->detail_code_0, 503);
  EXPECT_EQ(g_global_config->detail_code_2, 503);
  EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>");
}

TEST_F(InstallTask, InstallOnlyChecksTheArchivesAgainstTheList) {
  g_global_config->sdk_product = "sdk-demo";
  g_global_config->install_action = 1;
  ServeList(json::array({Component("velmora_store")}));
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(front_end_->States(), (std::vector<int>{1, 8}));
  EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>");

  // The install-only run takes the cached list: no second request, and the archive it finds is
  // checked before extraction.
  server_->ClearRequests();
  g_global_config->install_action = 2;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(front_end_->States(), (std::vector<int>{1, 5, 6, 7, 8}));
  for (const json& r : server_->Requests()) EXPECT_NE(r["path"], "/v3/velmora_client_update");
  EXPECT_NE(ProductValue(u"InstallPath"), u"<absent>");

  ServeList(json::array({Component("velmora_store")}));
  g_global_config->install_action = 1;
  ASSERT_EQ(Run(), 0);
  const fs::path downloads = *platform::ToHostPath(g_global_config->download_directory);
  std::ofstream(downloads / "velmora_store.7z", std::ios::binary | std::ios::app) << "tampered";
  g_global_config->install_action = 2;
  EXPECT_EQ(Run(), 7);
}

TEST_F(InstallTask, StopDuringASlowDownloadEndsSoonAsStoppedByTheUser) {
  server_->SetFaults(json::array({{{"path", "/files/*"}, {"method", "GET"}, {"rate", 20000}}}));
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  front_end_ = std::make_shared<RecordingFrontEnd>();
  install_ = std::make_shared<Install>(front_end_);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    install_->Stop();
  });
  const int result = install_->Run();
  stopper.join();
  // Stopped while it downloaded: a stop that waited for the downloads would have installed.
  EXPECT_EQ(result, 102);
  EXPECT_EQ(front_end_->States().back(), 101);
  EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>");
}

TEST_F(InstallTask, PauseHoldsTheTransferAndResumeFinishesIt) {
  server_->SetFaults(json::array({{{"path", "/files/*"}, {"method", "GET"}, {"rate", 400000}}}));
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  front_end_ = std::make_shared<RecordingFrontEnd>();
  install_ = std::make_shared<Install>(front_end_);
  int result = -1;
  std::thread worker([&] { result = install_->Run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  install_->Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // let transfers in flight settle
  auto sent = [&] {
    uint64_t total = 0;
    for (const json& r : server_->Requests()) total += r.value("bytes_sent", 0);
    return total;
  };
  const uint64_t sent_before = sent();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(sent(), sent_before);
  install_->Resume();
  worker.join();
  EXPECT_EQ(result, 0);
}

TEST_F(InstallTask, AnSdkInstallAsksTheDownloadOnlyInstallerOfItsChannelToStop) {
  // Another process plays the download-only installer and prints what reaches it.
  const std::string listen = (BuildDir() / "bin" / "velmora-ipc").string() +
                             " listen --as InstallerDownloader --count 1 --timeout 20000 2>/dev/null";
  FILE* peer = popen(listen.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  for (int i = 0; i < 100 && std::system((BuildDir() / "bin" / "velmora-ipc").string().append(
                                             " online InstallerDownloader >/dev/null 2>&1").c_str()) != 0;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ipc::IpcManager::GetInstance().Init(ipc::ClientType::Installer);  // as start-up does
  g_global_config->sdk_product = "sdk-demo";
  ServeList(json::array({Component("velmora_store")}));
  EXPECT_EQ(Run(), 0);
  ipc::IpcManager::GetInstance().Stop();
  std::string printed;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, peer)) printed.append(buffer, n);
  pclose(peer);
  EXPECT_NE(printed.find("50001"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\"channel_id\":80000"), std::string::npos) << printed;
}

}  // namespace
