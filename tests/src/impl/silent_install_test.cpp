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
#include "platform/win_path.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::BuildDir;

constexpr char16_t kProductKey[] = u"SOFTWARE\\Halvorn\\Velmora";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SilentInstall : public ::testing::Test {
 protected:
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

  json Component(const std::string& name) const {
    json record = json::parse(ReadAll(Fixture(name, ".json")));
    record["url"] = server_->HttpsUrl("/files/" + name + ".7z");
    return record;
  }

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
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  pid_t StartInstaller(std::vector<std::string> args) const {
    args.insert(args.begin(), installer_.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, installer_.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int RunInstaller(std::vector<std::string> args = {"--mode=2", "--engine-type=1"}) const {
    return Wait(StartInstaller(std::move(args)));
  }

  static std::u16string ProductValue(const char16_t* name) {
    return RegReadString(RegRoot::kLocalMachine, kProductKey, name, u"<absent>");
  }

  static fs::path Host(const std::u16string& windows_path) { return *platform::ToHostPath(windows_path); }

  std::vector<json> Gets(const std::string& path) const {
    std::vector<json> out;
    for (const json& r : server_->Requests())
      if (r["method"] == "GET" && r["path"] == path) out.push_back(r);
    return out;
  }

  fs::path work_, files_, replies_, installer_;
  std::unique_ptr<testing_support::DevServer> server_;
};

TEST_F(SilentInstall, InstallsTheProductFromTheServiceAndRecordsIt) {
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  ASSERT_EQ(RunInstaller(), 0);

  const std::u16string install_path = ProductValue(u"InstallPath");
  const std::u16string data_path = ProductValue(u"VelmoraData");
  EXPECT_NE(install_path, u"<absent>");
  EXPECT_EQ(ProductValue(u"Version"), u"5.1.0.7");
  EXPECT_EQ(ProductValue(u"ExperimentId"), u"exp-1");
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 0), 80000u);
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ClientType", 9), 1u);
  EXPECT_EQ(RegReadQword(RegRoot::kCurrentUser, kProductKey, u"ClientType", 9), 1u);
  const std::u16string settings = std::u16string(kProductKey) + u"\\Settings\\VelmoraStore";
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, settings, u"VelmoraAutoStartSwitch", 9), 1u);
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, settings, u"AppStoreAutoStartSwitch", 9), 1u);

  const std::u16string app = platform::JoinWindowsPath(install_path, u"Application");
  const std::u16string uninstall = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
  EXPECT_NE(RegReadString(RegRoot::kLocalMachine, uninstall, u"UninstallString", u""), u"");
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, uninstall, u"DisplayVersion", u""), u"5.1.0.7");
  EXPECT_NE(RegReadString(RegRoot::kClassesRoot, u"Velmora\\shell\\open\\command", u"", u"").find(
                platform::JoinWindowsPath(app, u"VelmoraLauncher.exe")),
            std::u16string::npos);

  // Each Setup.exe ran with exactly the install arguments and put its files in place.
  for (const char* name : {"velmora_store", "velmora_engine"}) {
    const fs::path folder = Host(platform::JoinWindowsPath(data_path, u"Component\\" + std::u16string(name, name + strlen(name))));
    EXPECT_EQ(json::parse(ReadAll(folder / "setup-argv.json")),
              json::array({"--install", "1", "--no-create-desktop-link", "1", "--no-create-start-menu-link", "1"}))
        << name;
  }
  EXPECT_TRUE(fs::exists(Host(app) / "VelmoraStore.exe"));
  EXPECT_TRUE(fs::exists(Host(app) / "bin" / "VelmoraEngine.exe"));
}

TEST_F(SilentInstall, ArchivesAlreadyPresentAreNotDownloadedAgain) {
  ServeList(json::array({Component("velmora_store"), Component("velmora_engine")}));
  ASSERT_EQ(RunInstaller(), 0);
  ASSERT_FALSE(Gets("/files/velmora_engine.7z").empty());
  server_->ClearRequests();
  ASSERT_EQ(RunInstaller(), 0);
  EXPECT_TRUE(Gets("/files/velmora_store.7z").empty());
  EXPECT_TRUE(Gets("/files/velmora_engine.7z").empty());
}

TEST_F(SilentInstall, EachFailureEndsInItsExitCodeAndLeavesNoProductKey) {
  json wrong_md5 = Component("velmora_engine");
  wrong_md5["md5"] = std::string(32, '0');
  json broken_setup = Component("velmora_broken_setup");
  // An archive whose stored data no longer matches its checksums, announced with its own MD5.
  std::string bytes = ReadAll(files_ / "velmora_engine.7z");
  bytes[bytes.size() / 2] ^= 0x55;
  std::ofstream(files_ / "corrupt.7z", std::ios::binary) << bytes;
  json corrupt = Component("velmora_engine");
  corrupt["name"] = "corrupt";
  corrupt["url"] = server_->HttpsUrl("/files/corrupt.7z");
  corrupt["size"] = bytes.size();
  {
    FILE* p = popen(("md5sum " + (files_ / "corrupt.7z").string()).c_str(), "r");
    char md5[33] = {};
    ASSERT_EQ(fread(md5, 1, 32, p), 32u);
    pclose(p);
    corrupt["md5"] = md5;
  }
  const struct {
    const char* what;
    json list;
    int exit_code;
  } cases[] = {
      {"wrong md5", json::array({Component("velmora_store"), wrong_md5}), 7},
      {"failing Setup.exe", json::array({broken_setup}), 3},
      {"corrupt archive", json::array({Component("velmora_store"), corrupt}), 5},
      {"no components", json::array(), 6},
  };
  for (const auto& c : cases) {
    testing_support::ScopedMachineRoot fresh;
    ServeList(c.list);
    // The new machine root needs the service's deployment settings too.
    fs::copy_file(testing_support::TestMachineRoot() / "deployment.json", fresh.path() / "deployment.json");
    EXPECT_EQ(RunInstaller(), c.exit_code) << c.what;
    EXPECT_EQ(ProductValue(u"InstallPath"), u"<absent>") << c.what;
  }
}

}  // namespace
