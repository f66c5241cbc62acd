// The installer as it ships, run in a window on a real X server against the local service and
// clicked with xdotool as a person would: the normal window from its start card to its end, the
// custom card's folder, a failing component, and the SDK window. The windows keep their control
// trees and a picture of each look in a folder (VELMORA_UI_ARTEFACTS); the pictures go to the
// build's test-artefacts/ui.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/machine_profile.h"
#include "platform/win_path.h"
#include "tests/platform/duilib/tree_dump.h"
#include "tests/platform/duilib/x_display.h"
#include "tests/src/wrapper/window_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::BuildDir;

// The components and pictures the local service hands out.
fs::path Fixture(const std::string& file) {
  const fs::path components = BuildDir() / "fixtures" / "components" / file;
  return fs::exists(components) ? components : BuildDir() / "fixtures" / "pictures" / file;
}

// One run of the installer with its own machine root, service and artefacts folder.
class InstallerWindowRun {
 public:
  InstallerWindowRun(const std::vector<std::string>& components, json install_json, const std::string& machine = "{}") {
    work_ = testing_support::MakeTempDir("window-run");
    shots_ = work_ / "shots";
    fs::create_directories(work_ / "files");
    fs::create_directories(work_ / "replies" / "v3");
    fs::create_directories(shots_);
    std::ofstream(root_.path() / "machine.json") << machine;
    for (const std::string& name : components) fs::copy_file(Fixture(name + ".7z"), work_ / "files" / (name + ".7z"));
    for (const char* picture : {"carousel_hills.png", "carousel_sea.png", "carousel_city.png", "app_icon.png"})
      fs::copy_file(Fixture(picture), work_ / "files" / picture);
    testing_support::DevServerOptions options;
    options.replies = work_ / "replies";
    options.files = work_ / "files";
    server_ = std::make_unique<testing_support::DevServer>(options);
    json list = json::array();
    for (const std::string& name : components) {
      json record = json::parse(testing_support::ReadFileBytes(Fixture(name + ".json")));
      record["url"] = server_->HttpsUrl("/files/" + name + ".7z");
      list.push_back(record);
    }
    std::ofstream(work_ / "replies" / "v3" / "velmora_client_update.json")
        << json{{"code", 0}, {"data", {{"version", "5.1.0.7"}, {"exp_id", "e"}, {"components", list}}}}.dump();
    if (install_json.contains("carousel_image_url"))
      for (json& url : install_json["carousel_image_url"]) url = server_->HttpsUrl(url.get<std::string>());
    std::ofstream(work_ / "install.json") << install_json.dump();
    installer_ = work_ / "VelmoraInstaller.exe";
    const std::string stamp = (BuildDir() / "bin" / "velmora-stamp").string() + " " +
                              (BuildDir() / "bin" / "VelmoraInstaller.exe").string() + " " +
                              (work_ / "install.json").string() + " -o " + installer_.string() + " >/dev/null";
    EXPECT_EQ(std::system(stamp.c_str()), 0);
  }
  ~InstallerWindowRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (watch_ >= 0) close(watch_);
    if (log_watch_ >= 0) close(log_watch_);
  }

  const fs::path& root() const { return root_.path(); }
  const fs::path& work() const { return work_; }
  testing_support::DevServer& server() { return *server_; }

  // Starts the installer with the windows' artefacts in the run's folder.
  void Start(std::vector<std::string> args) {
    watch_ = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch_, shots_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    args.insert(args.begin(), installer_.string());
    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e) env_texts.emplace_back(*e);
    env_texts.push_back("VELMORA_UI_ARTEFACTS=" + shots_.string());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env_texts) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, installer_.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  }

  // The exit code once the installer has ended.
  int Wait() {
    if (pid_ <= 0) return exit_code_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
  }

  // Waits until the window of the class shows a control for which the test holds, and answers
  // it; null when the installer ended first. Every change of the window's tree is a file event.
  json WaitForControl(const std::string& window, const std::string& control,
                      const std::function<bool(const json&)>& test = [](const json&) { return true; }) {
    for (;;) {
      const json tree = Tree(window);
      if (!tree.is_null()) {
        json node = kit_testing::FindNode(tree["root"], control);
        if (!node.is_null() && node.value("shown", false) && test(node)) return node;
      }
      if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != 0) {
        ADD_FAILURE() << "the installer ended before " << window << " showed " << control << " as awaited";
        return nullptr;
      }
      pollfd p{watch_, POLLIN, 0};
      if (poll(&p, 1, 500) > 0) {
        char events[4096];
        (void)!read(watch_, events, sizeof events);
      }
    }
  }
  // Waits until the installer's log holds that many lines of the function.
  void WaitForLogLines(const std::string& function, size_t count) {
    if (log_watch_ < 0) {
      log_watch_ = inotify_init1(IN_CLOEXEC);
      inotify_add_watch(log_watch_, LogFile().parent_path().c_str(), IN_MODIFY);
    }
    while (LogLines(function).size() < count) {
      if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != 0) {
        ADD_FAILURE() << "the installer ended before its log had " << count << " lines of " << function;
        return;
      }
      pollfd p{log_watch_, POLLIN, 0};
      if (poll(&p, 1, 500) > 0) {
        char events[4096];
        (void)!read(log_watch_, events, sizeof events);
      }
    }
  }

  json WaitForText(const std::string& window, const std::string& control, const std::string& text) {
    return WaitForControl(window, control, [&](const json& n) { return n.value("text", "") == text; });
  }

  // A real click of the X server at the centre of the control, once it shows and takes clicks.
  void Click(const std::string& window, const std::string& control) {
    const json node = WaitForControl(window, control, [](const json& n) { return n.value("enabled", false); });
    ASSERT_FALSE(node.is_null());
    const std::string id = x_testing::Xdotool("search --class '^" + window + "$'");
    ASSERT_FALSE(id.empty()) << window;
    const json& pos = node["pos"];
    const int x = pos[0].get<int>() + pos[2].get<int>() / 2, y = pos[1].get<int>() + pos[3].get<int>() / 2;
    x_testing::Xdotool("mousemove --window " + id.substr(0, id.find('\n')) + " " + std::to_string(x) + " " +
                       std::to_string(y) + " click 1");
  }

  // The latest picture of the window, kept in the build's test artefacts under the name.
  void KeepPicture(const std::string& window, const std::string& name) {
    fs::copy_file(shots_ / (window + ".png"), window_testing::ArtefactDir() / name, fs::copy_options::overwrite_existing);
  }
  // Every look the window had, in order, kept as <prefix>-NN.png.
  std::vector<std::string> KeepLooks(const std::string& window, const std::string& prefix) {
    std::vector<std::string> kept;
    for (int n = 1; fs::exists(shots_ / (window + "-" + (n < 10 ? "0" : "") + std::to_string(n) + ".png")); ++n) {
      const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
      fs::copy_file(shots_ / (window + "-" + number + ".png"), window_testing::ArtefactDir() / (prefix + "-" + number + ".png"),
                    fs::copy_options::overwrite_existing);
      kept.push_back(number);
    }
    return kept;
  }

  // The installer's log lines of one function.
  std::vector<std::string> LogLines(const std::string& function) const {
    std::vector<std::string> out;
    std::istringstream in(testing_support::ReadFileBytes(LogFile()));
    const std::string tag = "][" + function + "]: ";
    for (std::string line; std::getline(in, line);)
      if (const size_t at = line.find(tag); at != std::string::npos) out.push_back(line.substr(at + tag.size()));
    return out;
  }

 private:
  fs::path LogFile() const {
    return root() / "drives/C/Users" / platform::UserName() / "AppData/Local/Temp/Halvorn/Velmora/velmora_install.log";
  }
  json Tree(const std::string& window) const {
    const std::string text = testing_support::ReadFileBytes(shots_ / (window + ".json"));
    return text.empty() ? json() : json::parse(text, nullptr, false);
  }

  testing_support::ScopedMachineRoot root_;
  fs::path work_, shots_, installer_;
  std::unique_ptr<testing_support::DevServer> server_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
  int watch_ = -1;
  int log_watch_ = -1;
};

const json kInstallJson = {{"channel_id", 80000}, {"build_id", 7}, {"version", "5.1.0.7"}, {"auto_start_market", 1},
                           {"create_desktop_link", 1}, {"create_start_menu_link", 1}, {"pullup_type", 0}};

// The engine's archive comes slowly enough that its download shows its progress for a while.
const json kSlowEngine = json::array({{{"path", "/files/velmora_engine.7z"}, {"method", "GET"}, {"rate", 600000}}});

bool Downloading(const json& label) {
  const std::string text = label.value("text", "");
  return text.find("% 正在下载虚拟化组件") != std::string::npos && text.rfind("0.00%", 0) != 0;
}

json WithCarousel(json install_json) {
  install_json["carousel_image_url"] = {"/files/carousel_hills.png", "/files/carousel_sea.png", "/files/carousel_city.png"};
  return install_json;
}

// What an install leaves in the machine, as lines: every registry value (but the IPC statistics,
// the time stamps and the virtualisation state the report warm-up records when a run lasts long
// enough, which differ from run to run) and every installed file with its size (but the
// reporting client's event store and counters).
std::set<std::string> InstallState(const fs::path& root) {
  std::set<std::string> state;
  const std::function<void(const json&)> walk = [&](const json& key) {
    const std::string path = key["key"];
    for (const json& v : key["values"]) {
      const std::string name = v["name"];
      if (name == "ipc_send_analysis" || name == "ipc_recv_analysis" || path.ends_with("\\Duration") ||
          name == "HyperVState" || name == "VtState")
        continue;
      state.insert(path + " | " + name + " = " + v["data"].dump());
    }
    for (const json& sub : key["subkeys"]) walk(sub);
  };
  for (const char* hive : {"HKLM\\SOFTWARE", "HKCU\\Software"}) {
    const std::string cmd = "VELMORA_MACHINE_ROOT='" + root.string() + "' " + (BuildDir() / "bin" / "velmora-reg").string() +
                            " export '" + hive + "'";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
      pclose(p);
    }
    walk(json::parse(out));
  }
  const fs::path drives = root / "drives";
  for (const auto& e : fs::recursive_directory_iterator(drives)) {
    const std::string relative = fs::relative(e.path(), drives).string();
    // The temporary folder holds the run's log and its downloads beside the install.
    if (!e.is_regular_file() || relative.find("/AppData/Local/Temp/") != std::string::npos ||
        relative.find("/Halvorn/Velmora/db/") != std::string::npos ||
        relative.find("/Halvorn/PharilConfig/") != std::string::npos)
      continue;
    state.insert(relative + " " + std::to_string(e.file_size()));
  }
  return state;
}

TEST(WindowInstall, FromTheStartCardToItsEndByClicksAndWithTheSilentRunsResult) {
  std::set<std::string> window_state, silent_state;
  {
    InstallerWindowRun run({"velmora_store", "velmora_engine"}, kInstallJson);
    run.server().SetFaults(kSlowEngine);
    run.Start({"--engine-type=1"});
    run.Click("velmora_install", "authorize_option");
    run.Click("velmora_install", "install_btn");
    run.WaitForControl("velmora_install", "installing_precent_label", Downloading);
    run.KeepPicture("velmora_install", "window_downloading.png");
    EXPECT_EQ(run.Wait(), 0);
    const std::vector<std::string> looks = run.KeepLooks("velmora_install", "window_install");
    EXPECT_GE(looks.size(), 4u);  // unticked, ticked, downloading, installing
    bool completed = false;
    for (const std::string& line : run.LogLines("HandOver"))
      completed |= line.find("report rk_clck ") == 0 && line.find("\"card_id\":\"install_complete_card\"") != std::string::npos;
    EXPECT_TRUE(completed);
    window_state = InstallState(run.root());
  }
  {
    InstallerWindowRun run({"velmora_store", "velmora_engine"}, kInstallJson);
    run.Start({"--mode=2", "--engine-type=1"});
    EXPECT_EQ(run.Wait(), 0);
    silent_state = InstallState(run.root());
  }
  std::vector<std::string> only_window, only_silent;
  std::set_difference(window_state.begin(), window_state.end(), silent_state.begin(), silent_state.end(),
                      std::back_inserter(only_window));
  std::set_difference(silent_state.begin(), silent_state.end(), window_state.begin(), window_state.end(),
                      std::back_inserter(only_silent));
  EXPECT_EQ(only_window, std::vector<std::string>{});
  EXPECT_EQ(only_silent, std::vector<std::string>{});
  EXPECT_GT(window_state.size(), 20u);
}

TEST(WindowInstall, TheCustomCardInstallsIntoTheFolderChosenInTheDialog) {
  InstallerWindowRun run({"velmora_store", "velmora_engine"}, kInstallJson,
                         R"({"drives":[{"letter":"C","free_bytes":107374182400,"total_bytes":274877906944},
                                       {"letter":"D","solid_state":false,"free_bytes":536870912000,"total_bytes":1099511627776}]})");
  fs::create_directories(run.root() / "drives" / "D" / "Games");
  run.Start({"--engine-type=1"});
  run.Click("velmora_install", "authorize_option");
  run.Click("velmora_install", "expand_btn");
  run.WaitForControl("velmora_install", "custom_install_card");
  run.KeepPicture("velmora_install", "window_custom_card.png");
  run.Click("velmora_install", "browse_btn");
  run.WaitForText("velmora_folder_dialog", "folder_btn_1", "本地磁盘 (D:)");
  run.KeepPicture("velmora_folder_dialog", "folder_dialog_drives.png");
  run.Click("velmora_folder_dialog", "folder_btn_1");
  run.WaitForText("velmora_folder_dialog", "folder_btn_0", "Games");
  run.Click("velmora_folder_dialog", "folder_btn_0");
  run.WaitForText("velmora_folder_dialog", "path_edit", "D:\\Games");
  run.KeepPicture("velmora_folder_dialog", "folder_dialog_folder.png");
  run.Click("velmora_folder_dialog", "confirm_btn");
  // D: is a hard disk and C: the solid-state drive: the tip says so, and the folder is taken.
  run.WaitForText("velmora_install_messagebox", "content_label",
                  "该目录位于机械硬盘D盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘C盘，以获得更流畅的体验");
  run.KeepPicture("velmora_install_messagebox", "window_disk_speed_tip.png");
  run.Click("velmora_install_messagebox", "confirm_btn");
  run.WaitForText("velmora_install", "install_path_edit", "D:\\Games\\Velmora");
  run.KeepPicture("velmora_install", "window_custom_card_chosen.png");
  run.Click("velmora_install", "install_btn");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_TRUE(fs::exists(run.root() / "drives/D/Games/Velmora/Application/VelmoraStore.exe"));
  for (const auto& e : fs::recursive_directory_iterator(run.root() / "drives/C/Program Files"))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST(WindowInstall, AFailingComponentShowsTheFailureAndTheWindowClosesAfterTheQuestion) {
  InstallerWindowRun run({"velmora_store", "velmora_broken_setup"}, WithCarousel(kInstallJson));
  run.Start({"--engine-type=1"});
  run.Click("velmora_install", "authorize_option");
  // The carousel's pictures are on disk before the install begins: its card shows them.
  run.WaitForLogLines("DownloadCarouselImages", 3);
  EXPECT_EQ(run.LogLines("DownloadCarouselImages"),
            (std::vector<std::string>{"carousel picture 0: downloaded", "carousel picture 1: downloaded",
                                      "carousel picture 2: downloaded"}));
  run.Click("velmora_install", "install_btn");
  const json picture = run.WaitForControl("velmora_install", "display_card");
  EXPECT_TRUE(picture.value("bkimage", "").ends_with("\\80000_Velmora\\carousel_0.png")) << picture.dump();
  const json label = run.WaitForText("velmora_install", "installing_precent_label", "安装失败，请重试");
  EXPECT_EQ(label["textcolor"], "#FFFF0055");
  run.WaitForControl("velmora_install", "close_btn");  // usable again
  run.KeepPicture("velmora_install", "window_failure.png");
  run.Click("velmora_install", "close_btn");
  run.WaitForText("velmora_install_messagebox", "title_label", "退出安装");
  run.KeepPicture("velmora_install_messagebox", "window_quit_question.png");
  run.Click("velmora_install_messagebox", "confirm_btn");
  EXPECT_EQ(run.Wait(), 3);  // the component's Setup.exe failed
}

TEST(WindowInstall, TheSdkWindowShowsTheAppWithItsIconAndRunsIt) {
  // The store laid out as its own set-up does, so that the installer finds it to open the app.
  InstallerWindowRun run({"velmora_store_versioned", "velmora_engine"}, kInstallJson);
  const std::string detail = json{{"pkg_name", "com.example.game"},
                                  {"app_name", "星匣游戏"},
                                  {"icon", run.server().HttpsUrl("/files/app_icon.png")},
                                  {"downloader_icon", run.server().HttpsUrl("/files/app_icon.png")},
                                  {"game_type", 3}}
                                 .dump();
  run.server().SetFaults(kSlowEngine);
  fs::create_directories(run.work() / "replies" / "velmora_pc_client");
  std::ofstream(run.work() / "replies" / "velmora_pc_client" / "velmora_get_app_detail.json")
      << R"({"code":0,"data":{"apps":{"com.example.game":)" + detail + "}}}";
  run.Start({"--engine-type=1", "--install-ui=1", "--app-id=com.example.game"});
  run.WaitForText("velmora_install_sdk", "title_label", "是否运行【星匣游戏】");
  const json icon = run.WaitForControl("velmora_install_sdk", "app_label");
  EXPECT_TRUE(icon.value("bkimage", "").ends_with("\\install-resources\\com.example.game.png")) << icon.dump();
  run.Click("velmora_install_sdk", "authorize_option");
  run.WaitForText("velmora_install_sdk", "install_btn", "运行");
  run.WaitForControl("velmora_install_sdk", "install_btn", [](const json& n) { return n.value("enabled", false); });
  run.KeepPicture("velmora_install_sdk", "sdk_window_question.png");
  run.Click("velmora_install_sdk", "install_btn");
  run.WaitForText("velmora_install_sdk", "title_label", "【星匣游戏】运行中");
  run.WaitForControl("velmora_install_sdk", "installing_precent_label", Downloading);
  run.KeepPicture("velmora_install_sdk", "sdk_window_downloading.png");
  EXPECT_EQ(run.Wait(), 0);
  run.KeepLooks("velmora_install_sdk", "sdk_window");
  // Finished: the SDK mark, and the store client started to open the app.
  const std::string record = testing_support::ReadFileBytes(run.root() / "velmora-store" / "record.jsonl");
  EXPECT_NE(record.find("\"event\":\"start\""), std::string::npos) << record;
}

}  // namespace
