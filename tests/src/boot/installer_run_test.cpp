// The installer executable run end to end in fresh machine roots: its log, the first-install
// record, the stamp's failure lines, the refusal of a second installer and the end banner.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "foundation/deployment_settings.h"
#include "foundation/firewall_rule.h"
#include "foundation/registry_helpers.h"
#include "foundation/single_instance.h"
#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "platform/firewall_policy.h"
#include "platform/known_folders.h"
#include "platform/machine_profile.h"
#include "platform/private_profile.h"
#include "platform/process.h"
#include "platform/win_path.h"
#include "src/install_config.h"
#include "tests/src/report/support/collector.h"
#include "tests/src/report/support/report_peer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/ipc_listener.h"
#include "tests/support/test_root.h"
#include "tests/support/wait_until.h"

namespace {

// Runs the built installer as a program and judges it from outside: by its exit code, its log, the
// registry and files of a temporary machine root, the requests the local service saw and the
// events the report host received. The fixture starts the service with a component list; a test
// usually appends a stamp with install JSON to a copy of the installer, runs it and reads the log
// by function name. Tests of a refused run also keep a child process that holds the installer
// mutex. The log grows over the runs in one root, so later counts include the earlier runs.
const std::u16string kProductKey = u"SOFTWARE\\Halvorn\\Velmora";

class InstallerRun : public ::testing::Test {
 protected:
  // Every run here installs for real: the local service answers with the store component.
  void SetUp() override {
    replies_ = testing_support::MakeTempDir("replies");
    std::filesystem::create_directories(replies_ / "v3");
    testing_support::DevServerOptions options;
    options.replies = replies_;
    options.files = testing_support::BuildDir() / "fixtures" / "components";
    server_ = std::make_unique<testing_support::DevServer>(options);
    // The archive's address depends on the service just started, so the fixture's description gets
    // its url here and the reply is written only after that.
    nlohmann::json store = nlohmann::json::parse(testing_support::ReadFileBytes(options.files / "velmora_store.json"));
    store["url"] = server_->HttpsUrl("/files/velmora_store.7z");
    const nlohmann::json reply = {{"code", 0},
                                  {"data", {{"version", "5.1.0.3"}, {"components", nlohmann::json::array({store})}}}};
    std::ofstream(ListReplyFile()) << reply.dump();
  }

  std::filesystem::path ListReplyFile() const { return replies_ / "v3" / "velmora_client_update.json"; }

  std::filesystem::path Installer() const { return testing_support::BuildDir() / "bin" / "VelmoraInstaller.exe"; }

  // A copy of the installer with the given bytes appended (a stamp, or damage).
  std::filesystem::path CopyWithTail(const std::string& tail) {
    // Each copy gets a folder of its own, as all of them carry the same file name.
    const auto copy = testing_support::MakeTempDir("installer") / "VelmoraInstaller.exe";
    std::ofstream(copy, std::ios::binary) << testing_support::ReadFileBytes(Installer()) << tail;
    // A newly written file has no execute permission, and without it the shell could not start the
    // copy.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    return copy;
  }

  // Waits for the program to end. The path is put in single quotes, but the options reach the
  // shell as they are, which lets a test use quotes and $(printf ...) in them. The answer is -1
  // when the shell did not exit normally.
  int Run(const std::filesystem::path& program, const std::string& options) {
    const int status = std::system(("'" + program.string() + "' " + options + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Log() const {
    // Worked out anew at each call, so that a test which sets up a second machine root reads the
    // log of that root.
    return testing_support::ReadFileBytes(*platform::ToHostPath(platform::JoinWindowsPath(platform::TempPath(), u"Halvorn\\Velmora\\velmora_install.log")));
  }

  // The message of every log line of a function, in order.
  std::vector<std::string> LinesOf(const std::string& function) const {
    std::vector<std::string> out;
    std::istringstream in(Log());
    // The brackets on both sides make the match exact: "Init" does not pick up the lines of
    // "InitInstallConfig", nor those of a function whose name merely ends in "Init".
    const std::string tag = "][" + function + "]: ";
    for (std::string line; std::getline(in, line);)
      if (const size_t at = line.find(tag); at != std::string::npos) out.push_back(line.substr(at + tag.size()));
    return out;
  }

  // The parameters (as logged) of each report of an event.
  std::vector<std::string> Reports(const std::string& event) const {
    std::vector<std::string> out;
    // "report " and the space after the name make up the 8 characters added to the event's length.
    // That space also keeps an event from matching a longer name that starts the same way.
    for (const std::string& line : LinesOf("HandOver"))
      if (line.rfind("report " + event + " ", 0) == 0) out.push_back(line.substr(event.size() + 8));
    return out;
  }

  // The names of the events the installer handed to the reporting client, in the log's order.
  std::vector<std::string> HandedOver() const {
    std::vector<std::string> out;
    // In "report rk_error {...}" the name starts at 7 and the next space is at 15, so 15 - 7 = 8
    // characters are taken.
    for (const std::string& line : LinesOf("HandOver"))
      if (line.rfind("report ", 0) == 0) out.push_back(line.substr(7, line.find(' ', 7) - 7));
    return out;
  }

  // Every event the report host received from the runs so far, each once (an event whose answer
  // went astray comes again), in the order the client took them in. What a run left in its event
  // store is delivered first by a process of the client on the installer's store.
  std::vector<nlohmann::json> ReceivedEvents(const testing_support::Collector& collector) const {
    const std::string db = WideToUtf8(platform::KnownFolderPath(platform::KnownFolder::kRoamingAppData) +
                                      u"\\Halvorn\\Velmora\\db");
    // The peer is pointed at the same event store and asked to drain it, so the collector is read
    // only after the peer has ended.
    auto peer = testing_support::StartReportPeer(
        {{"client", {{"app_key", deployment::Get(deployment::kAppKey)}, {"db_folder", db}, {"clock_speed", 10}}},
         {"drain", true}});
    EXPECT_TRUE(peer.Wait(std::chrono::minutes(2)));
    std::map<std::pair<std::string, long long>, nlohmann::json> ordered;  // (run, sequence number)
    for (const nlohmann::json& line : collector.Lines())
      if (line.contains("event")) {
        const nlohmann::json& params = line["event"]["params"];
        // An event that came twice has the same key and overwrites itself. The sequence number is
        // compared as a number, so within a session 10 comes after 9, which it would not as text.
        ordered[{params.value("session_id", ""), std::stoll(params.value("seq", "0"))}] = params;
      }
    std::vector<nlohmann::json> out;
    for (auto& [key, params] : ordered) out.push_back(std::move(params));
    return out;
  }

  // The product's version and its two programs, as an installation leaves them.
  static void MarkProductInstalled() {
  // Writes into the machine root in force, so it has to come before the run that should find a
  // product installed.
  RegWriteString(RegRoot::kLocalMachine, kProductKey + u"\\Velmora", u"Version", u"2.0.0.1");
  const std::u16string app = platform::KnownFolderPath(platform::KnownFolder::kProgramFiles) +
                             u"\\Halvorn\\Velmora\\Application\\2.0.0.1\\";
  std::filesystem::create_directories(*platform::ToHostPath(app));
  std::ofstream(*platform::ToHostPath(app + u"VelmoraStore.exe")) << "x";
  std::ofstream(*platform::ToHostPath(app + u"Velmora.exe")) << "x";
  }

  // Judges the last run in this root: the lines of a later run would put a '[' behind an earlier
  // banner.
  bool EndsWithEndBanner() const {
    const std::string log = Log();
    const size_t end = log.rfind(" log end\n");
    return end != std::string::npos && log.find('[', end) == std::string::npos;
  }

  // Declared first, so the root exists before SetUp writes anything and is destroyed only after
  // the service.
  testing_support::ScopedMachineRoot root_;
  std::filesystem::path replies_;
  std::unique_ptr<testing_support::DevServer> server_;
};

TEST_F(InstallerRun, StampedSilentRunOnAFreshMachine) {
  const auto dir = testing_support::MakeTempDir("stamp-json");
  // The log is compared with this text character by character, so its spacing matters.
  const std::string json = R"({"channel_id": 80000, "create_desktop_link": true, "version": "5.1.0.3", )"
                           R"("client_pseudo_protocol": "velmora://app/x?rid=r1"})";
  std::ofstream(dir / "install.json") << json;
  const auto stamped = dir / "VelmoraInstaller.exe";
  // Stamps with the real tool, whereas the other tests append the block from
  // MakeInstallConfigStamp themselves.
  ASSERT_EQ(Run(testing_support::BuildDir() / "bin" / "velmora-stamp",
                "'" + Installer().string() + "' '" + (dir / "install.json").string() + "' -o '" + stamped.string() + "'"),
            0);
  // The leftover lies in a subfolder named "old", because the install fills install-resources
  // again and the check needs a name the run does not write itself.
  const auto leftovers = root_.path() / "drives/C/Users" / platform::UserName() / "AppData/Local/Temp/Halvorn/Velmora/install-resources";
  std::filesystem::create_directories(leftovers / "old");
  std::ofstream(leftovers / "old" / "7za.dll") << "x";

  EXPECT_EQ(Run(stamped, "--mode=2"), 0);
  const auto init = LinesOf("Initialize");
  ASSERT_FALSE(init.empty());
  EXPECT_EQ(init.front(), "[cmd]: " + stamped.string() + " --mode=2");
  // The record in the registry differs from the logged source in one place: the value of
  // client_pseudo_protocol is emptied, while the key stays.
  const std::string cut = R"({"channel_id": 80000, "create_desktop_link": true, "version": "5.1.0.3", )"
                          R"("client_pseudo_protocol": ""})";
  EXPECT_EQ(LinesOf("InitInstallConfig"), std::vector<std::string>{"install source: " + json});
  EXPECT_EQ(LinesOf("Init"),
            (std::vector<std::string>{"install version: 5.1.0.3", "set channel id: 80000", "ipc init as 10008"}));
  EXPECT_EQ(LinesOf("ParseCmd"), std::vector<std::string>{"[PullupType]: 1 [InstallMode]: 2"});
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 0), 80000u);
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, kProductKey, u"InstallSource", u""), Utf8ToWide(cut));
  // Start-up cleared what an earlier run left; the install wrote its 7-Zip library anew.
  EXPECT_FALSE(std::filesystem::exists(leftovers / "old"));
  EXPECT_TRUE(EndsWithEndBanner());
}

// The run makes the identifier itself, so the test cannot know it beforehand. It checks the form,
// 32 lower-case hex digits, on the value from the request, and then that the profile file and the
// registry hold the same one.
TEST_F(InstallerRun, TheListRequestCarriesTheDeviceIdentifier) {
  testing_support::Collector collector;  // the report host beside the service
  EXPECT_EQ(Run(CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 80000})", 2)), "--mode=2"), 0);
  std::string guid;
  // Should the list be asked for more than once, the last request's identifier is kept; if it
  // never is, guid stays empty and fails the pattern.
  for (const nlohmann::json& r : server_->Requests())
    if (r["path"] == "/v3/velmora_client_update") guid = nlohmann::json::parse(r.value("body", "{}")).value("guid", "");
  EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-f]{32}"))) << guid;
  const std::u16string profile =
      platform::KnownFolderPath(platform::KnownFolder::kRoamingAppData) + u"\\Halvorn\\pharil\\GlobalMgr.db";
  // 33 is the identifier's 32 characters and one for the terminator, the way the Windows call
  // counts its buffer.
  EXPECT_EQ(WideToUtf8(platform::GetPrivateProfileString(u"Profile", u"config1", u"", 33, profile)), guid);
  EXPECT_EQ(WideToUtf8(RegReadString(RegRoot::kLocalMachine, kProductKey + u"\\Env", u"svid", u"")), guid);
}

TEST_F(InstallerRun, InstalledMachineKeepsItsRecord) {
  MarkProductInstalled();
  EXPECT_EQ(Run(CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 80000})", 2)), "--mode=2"), 0);
  // The fallbacks 7 and "none" differ from what this run could record, so getting them back shows
  // that neither value was written.
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 7), 7u);
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, kProductKey, u"InstallSource", u"none"), u"none");
  for (const std::string& line : LinesOf("Init")) EXPECT_EQ(line.find("set channel id"), std::string::npos);
}

TEST_F(InstallerRun, EachStampFailureHasItsLine) {
  const std::string good = MakeInstallConfigStamp(R"({"channel_id": 80000})", 2);
  // Overwrites bytes of the trailer in place, counted from the trailer's start, and leaves the
  // JSON before it alone. The cases use offset 0 for the magic, 2 for the four bytes of N and 6
  // for the MD5.
  auto patched = [&](size_t offset, const std::string& bytes) {
    std::string s = good;
    s.replace(s.size() - kInstallConfigTrailerSize + offset, bytes.size(), bytes);
    return s;
  };
  // The MD5's 32 characters are followed by the 2 padding bytes asked for above, so it starts 34
  // bytes from the end.
  const std::string md5 = good.substr(good.size() - 34, 32);
  const std::string lower = platform::ToAsciiLower(md5);
  // Empty read_lines mean that ReadInstallConfig logs nothing, and an empty parse_line that only
  // the source line appears. 2000 is the channel recorded when the JSON yields none. A
  // --from-source option takes the stamp's place altogether: with one, a damaged stamp leaves no
  // line, and an empty one fails to parse although the stamp is good.
  const struct {
    const char* name;
    std::string tail;
    std::string options;
    std::vector<std::string> read_lines;  // of ReadInstallConfig
    std::string parse_line;               // of InitInstallConfig after "install source: ..."
    uint64_t channel;
  } cases[] = {
      {"no block", "", "", {"compare magic failed."}, "parse install json failed: ", 2000},
      {"wrong magic", patched(0, "\x01\x02"), "", {"compare magic failed."}, "parse install json failed: ", 2000},
      {"N = 0", patched(2, std::string(4, '\0')), "", {"compare magic failed."}, "parse install json failed: ", 2000},
      {"N beyond the file", patched(2, "\xFF\xFF\xFF\x7F"), "", {"ReadFile failed."}, "parse install json failed: ", 2000},
      {"MD5 mismatch", patched(6, "00"), "", {"install json md5 mismatch"}, "parse install json failed: ", 2000},
      {"upper-case MD5", good, "", {}, "", 80000},
      {"lower-case MD5", patched(6, lower), "", {}, "", 80000},
      {"NUL padding", MakeInstallConfigStamp(R"({"channel_id": 80000})", 13), "", {}, "", 80000},
      {"from-source given", patched(6, "00"), "'--from-source={\"channel_id\": 7}'", {}, "", 7},
      {"from-source empty", good, "--from-source=", {}, "parse install json failed: ", 2000},
      {"a type error", MakeInstallConfigStamp(R"({"channel_id": 80000, "install_mode": true})", 2), "", {},
       "parse install json failed: [json.exception.type_error.302] type must be number, but is boolean raw: "
       R"({"channel_id": 80000, "install_mode": true})",
       2000},
      {"a JSON array as root", MakeInstallConfigStamp("[80000]", 2), "", {}, "", 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case, since the log lines and the recorded channel of one case would
    // otherwise show up in the next.
    testing_support::ScopedMachineRoot root;
    std::filesystem::copy_file(root_.path() / "deployment.json", root.path() / "deployment.json");  // the same service
    EXPECT_EQ(Run(CopyWithTail(c.tail), "--mode=2 " + c.options), 0);
    EXPECT_EQ(LinesOf("ReadInstallConfig"), c.read_lines);
    const auto lines = LinesOf("InitInstallConfig");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("install source: ", 0), 0u);
    if (c.parse_line.empty()) {
      EXPECT_EQ(lines.size(), 1u);
    } else {
      // ASSERT rather than EXPECT, because the next line reads the second element. Only its
      // beginning is compared, so the parser's own message may follow the prefix.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1].rfind(c.parse_line, 0), 0u) << lines[1];
    }
    EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 0), c.channel);
  }
}

TEST_F(InstallerRun, ForcedChannelIsLoggedAndRecorded) {
  EXPECT_EQ(Run(CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 80000})", 2)), "--mode=2 --force-channel=90000"), 0);
  // The line about the channel has to come first; ParseCmd logs the install mode as well.
  EXPECT_EQ(LinesOf("ParseCmd").front(), "[ForceChannel][Origin]:80000 [Force]: 90000");
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 0), 90000u);
}

TEST_F(InstallerRun, FrontEndFollowsModeThenInstallUi) {
  // The stamp asks for mode 2, so the first case is silent without an option, and the cases with
  // --mode=1 show that the command line wins over the JSON.
  const auto installer = CopyWithTail(MakeInstallConfigStamp(R"({"install_mode": 2})", 2));
  const struct {
    const char* options;
    const char* backend;  // of the windows: in memory here, or none at all
    const char* front_end;
    int exit_code;
  } cases[] = {
      {"", "headless", "silent front end", 0},  // the JSON's mode
      {"--mode=2 --install-ui=1", "headless", "silent front end", 0},
      // Mode 1 installs at once, so the windows need no click.
      {"--mode=1 --install-ui=1", "headless", "sdk window: created", 0},
      {"--mode=1", "headless", "install window: created", 0},
      // Without a display nothing can be asked or installed.
      {"--mode=1", "none", "install window: not shown", 105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.backend);
    testing_support::ScopedMachineRoot root;
    std::filesystem::copy_file(root_.path() / "deployment.json", root.path() / "deployment.json");  // the same service
    // The installer inherits the test's environment through the shell. The variable is removed
    // straight after the run so that it cannot affect another test.
    setenv("VELMORA_UI_BACKEND", c.backend, 1);
    EXPECT_EQ(Run(installer, c.options), c.exit_code);
    unsetenv("VELMORA_UI_BACKEND");
    // The silent front end says so when it starts, a window when it is made.
    auto exec = LinesOf("Exec");
    // Both sources are put into one list that must hold exactly one line, so a run that started
    // two front ends would fail as well.
    for (const std::string& line : LinesOf("CreateInstallerWindow")) exec.push_back(line);
    ASSERT_EQ(exec.size(), 1u);
    EXPECT_EQ(exec[0].rfind(c.front_end, 0), 0u) << exec[0];
    // The install path must be recorded when the run ends with 0 and must be missing when it ends
    // with 105.
    EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, kProductKey, u"InstallPath", u"").empty(), c.exit_code != 0);
  }
}

// An installed product: the window does its complete action (the store client started) and the
// run ends, without a window ever shown.
TEST_F(InstallerRun, AnInstalledProductGetsTheCompleteActionWithoutAWindow) {
  // Done before the run, because the installer looks for an existing product as it starts.
  MarkProductInstalled();
  const auto shots = testing_support::MakeTempDir("ui");
  setenv("VELMORA_UI_BACKEND", "headless", 1);
  setenv("VELMORA_UI_ARTEFACTS", shots.c_str(), 1);
  EXPECT_EQ(Run(CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 80000})", 2)), ""), 0);
  for (const char* name : {"VELMORA_UI_BACKEND", "VELMORA_UI_ARTEFACTS"}) unsetenv(name);
  // A window that is shown writes its tree and picture to this folder, as the test of the second
  // installer's box relies on, so an empty folder means that none came up.
  EXPECT_TRUE(std::filesystem::is_empty(shots));
  // The window object is still made, and the complete action runs from it; it is only never shown.
  EXPECT_EQ(LinesOf("CreateInstallerWindow"), std::vector<std::string>{"install window: created for 沃岚星匣"});
  EXPECT_EQ(LinesOf("Exec"), std::vector<std::string>{"velmora already install"});
  EXPECT_EQ(Reports("installer_launch_store").size(), 1u);
  EXPECT_EQ(Reports("rk_clck").size(), 1u);  // the complete button's, legacy
}

TEST_F(InstallerRun, TextsThatAreNotUtf8DoNotStopTheInstall) {
  // The SDK client listens, so the state notices carrying the texts are written out.
  testing_support::IpcListener sdk("VelmoraSdk", std::chrono::seconds(15), 1);
  const auto installer = CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 80000})", 2));
  // The shell's printf turns the octal escapes into the bytes 0xFF and 0xFE, neither of which can
  // occur in UTF-8. They have to be made by the shell that Run starts, so the substitution is
  // passed on as text.
  EXPECT_EQ(Run(installer, "--mode=2 --app-id=\"$(printf '\\377')\" --sdk-product=\"$(printf 'x\\376')\""), 0);
  EXPECT_TRUE(sdk.WaitFor("\xEF\xBF\xBD")) << sdk.Output();  // U+FFFD in the notice
  EXPECT_EQ(Log().find("exception"), std::string::npos);
  // The run must get through to the end of the install, not merely avoid a logged exception.
  EXPECT_NE(RegReadString(RegRoot::kLocalMachine, kProductKey, u"InstallPath", u""), u"");
}

// A process that holds the installer mutex until it is killed.
pid_t StartHolder(const std::string& name, bool global) {
  // The child reports through this pipe: '0' when it found no other holder of the name, '1' when
  // it did. The parent waits for the answer, so a test cannot start the installer before the child
  // has asked for the name.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const char ok = IsInstanceRunning(name, global) ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    // The child must stay alive for as long as the name is to be held, so it sleeps until it is
    // killed.
    for (;;) pause();
  }
  // Stays 0 when the wait runs out or the read fails, and the check below then treats the child as
  // failed.
  char got = 0;
  // A child that cannot answer (forked from a busy process) must not hang the test.
  pollfd wait_for_child{ready[0], POLLIN, 0};
  if (poll(&wait_for_child, 1, 20000) == 1) (void)!read(ready[0], &got, 1);
  // Without a '0' the child is of no use: it is killed and reaped here, and the caller gets -1,
  // which its ASSERT_GT on the process id catches.
  if (got != '0') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(ready[0]);
  close(ready[1]);
  return got == '0' ? pid : -1;
}

// Waiting after the kill reaps the child and makes sure that it is gone, so the next installer run
// finds the name free.
void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(InstallerRun, SecondInstallerEndsAtOnceWithExitCodeZero) {
  const auto installer = CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 2000})", 2));
  // A full install tests the plain name even though its channel is 2000; the channel is added to
  // the name only for a download-only run.
  const pid_t holder = StartHolder("VelmoraInstaller.exe", true);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(Run(installer, "--mode=2"), 0);
  // It ended before the install task: the service never heard from it.
  for (const nlohmann::json& r : server_->Requests()) EXPECT_NE(r["path"], "/v3/velmora_client_update");
  const auto silent = LinesOf("Initialize");
  // The log must name the mutex it met, which tells this end apart from another early exit with
  // code 0.
  EXPECT_NE(std::find(silent.begin(), silent.end(), "another installer holds \"VelmoraInstaller.exe\": this one ends"),
            silent.end());
  EXPECT_TRUE(LinesOf("ShowTinyMessageBox").empty());
  // The refusal shows as error 101 in the report only, since the process itself ends with 0.
  const auto errors = Reports("rk_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(R"("error_code":"101")"), std::string::npos) << errors[0];
  EXPECT_TRUE(LinesOf("Exec").empty());
  EXPECT_TRUE(EndsWithEndBanner());

  // With a window the box comes up (and the log shows it); a download-only run is not refused.
  EXPECT_EQ(Run(installer, ""), 0);
  EXPECT_EQ(LinesOf("ShowTinyMessageBox").size(), 1u);
  EXPECT_EQ(Run(installer, "--mode=2 --install-action=1"), 0);
  // This counts the runs that got to a front end in this root so far: none of the two refused
  // ones, then the download-only run.
  EXPECT_EQ(LinesOf("Exec").size(), 1u);

  Kill(holder);
  EXPECT_EQ(Run(installer, "--mode=2"), 0);
  EXPECT_EQ(LinesOf("Exec").size(), 2u);  // the installer ran this time
}

TEST_F(InstallerRun, ARefusedInstallerLeavesTheRunningOnesStateAlone) {
  // What the running installer has put up: its first-install record and its firewall rule.
  RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 80000);
  // These values differ from what the refused run would write, which is channel 90000 and the path
  // of its own copy, so an overwrite of either would show.
  RegWriteString(RegRoot::kLocalMachine, kProductKey, u"InstallSource", u"{\"channel_id\": 80000}");
  EnsureFirewallRule(u"Velmora Installer", u"C:\\Running\\VelmoraInstaller.exe");
  const pid_t holder = StartHolder("VelmoraInstaller.exe", true);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(Run(CopyWithTail(""), "--mode=2 --force-channel=90000"), 0);
  // The holder may go before the checks, because they read only the registry, the firewall rules
  // and the log.
  Kill(holder);

  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", 0), 80000u);
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, kProductKey, u"InstallSource", u""), u"{\"channel_id\": 80000}");
  const auto rule = platform::FirewallRules().Item(u"Velmora Installer");
  // Asserted first, since the next line reads through rule.
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->application_name, u"C:\\Running\\VelmoraInstaller.exe");
  // Its IPC channel was never opened under the running installer's name.
  for (const std::string& line : LinesOf("Init")) EXPECT_EQ(line.find("ipc init"), std::string::npos) << line;
  EXPECT_EQ(Reports("rk_error").size(), 1u);
}

TEST_F(InstallerRun, InstalledMachineMakesNoSecondInstallerTest) {
  MarkProductInstalled();
  const pid_t holder = StartHolder("VelmoraInstaller.exe", true);
  ASSERT_GT(holder, 0);
  // The name is held all the while. Had this run tested it, it would have been refused with an
  // error report and no Exec line, as in the tests above.
  EXPECT_EQ(Run(CopyWithTail(""), "--mode=2"), 0);
  EXPECT_EQ(LinesOf("Exec").size(), 1u);
  EXPECT_TRUE(Reports("rk_error").empty());
  Kill(holder);
}

TEST_F(InstallerRun, SecondDownloadOnlyRunOfTheSameChannelIsRefused) {
  const auto installer = CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 2000})", 2));
  const pid_t holder = StartHolder("VelmoraInstaller.exe-2000", true);  // the test runs elevated (as root)
  ASSERT_GT(holder, 0);
  // The forced channel leads to the name "VelmoraInstaller.exe-2001", which nobody holds, so this
  // run goes through. The next one keeps the stamped 2000, meets the held name and leaves the Exec
  // count at 1.
  EXPECT_EQ(Run(installer, "--mode=2 --install-action=1 --force-channel=2001"), 0);
  EXPECT_EQ(LinesOf("Exec").size(), 1u);
  EXPECT_EQ(Run(installer, "--mode=2 --install-action=1"), 0);
  EXPECT_EQ(LinesOf("Exec").size(), 1u);
  EXPECT_EQ(Reports("rk_error").size(), 1u);
  Kill(holder);
}

}  // namespace

// The box of a refused run as a person would see it: the run goes headless, writes the box's tree
// and picture, and its click on the one button ends it as before.
TEST_F(InstallerRun, ASecondInstallerWithAWindowShowsItsBoxAndEndsAsBefore) {
  const auto installer = CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 2000})", 2));
  const pid_t holder = StartHolder("VelmoraInstaller.exe", true);
  ASSERT_GT(holder, 0);
  const auto shots = testing_support::MakeTempDir("ui");
  setenv("VELMORA_UI_BACKEND", "headless", 1);
  setenv("VELMORA_UI_ARTEFACTS", shots.c_str(), 1);
  // The value is the window's name and the control's name joined by a colon; both turn up again in
  // the tree checked below.
  setenv("VELMORA_UI_CLICK", "velmora_install_messagebox:confirm_btn", 1);
  EXPECT_EQ(Run(installer, ""), 0);
  // The variables are cleared and the holder is killed before the first ASSERT that follows, so a
  // failed check cannot leave either behind for later tests.
  for (const char* name : {"VELMORA_UI_BACKEND", "VELMORA_UI_ARTEFACTS", "VELMORA_UI_CLICK"}) unsetenv(name);
  Kill(holder);

  const nlohmann::json box = nlohmann::json::parse(testing_support::ReadFileBytes(shots / "velmora_install_messagebox.json"));
  EXPECT_EQ(box["client"], nlohmann::json({464, 220}));
  std::map<std::string, nlohmann::json> controls;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
    // A node without a name is not recorded, but its children are still visited. If a name
    // occurred twice, the later node would be kept.
    if (n.contains("name")) controls[n["name"]] = n;
    for (const auto& c : n.value("children", nlohmann::json::array())) walk(c);
  };
  walk(box["root"]);
  EXPECT_EQ(controls["title_label"]["text"], "下载提示");
  EXPECT_EQ(controls["content_label"]["text"], "检测到有另一安装进程运行中。");
  EXPECT_EQ(controls["confirm_btn"]["text"], "确认");
  EXPECT_EQ(controls["confirm_btn"]["padding"], nlohmann::json({130, 0, 0, 0}));
  EXPECT_FALSE(controls["cancel_btn"]["visible"].get<bool>());
  EXPECT_TRUE(std::filesystem::exists(shots / "velmora_install_messagebox.png"));
  // The picture is also kept under a fixed name in the build folder, where each run replaces the
  // one before.
  std::filesystem::create_directories(testing_support::BuildDir() / "test-artefacts" / "ui");
  std::filesystem::copy_file(shots / "velmora_install_messagebox.png",
                             testing_support::BuildDir() / "test-artefacts" / "ui" / "second_installer_box.png",
                             std::filesystem::copy_options::overwrite_existing);

  // As before: the error report with 101, nothing installed, the box's click report, no task.
  const auto errors = Reports("rk_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(R"("error_code":"101")"), std::string::npos) << errors[0];
  // One click report belongs to the button named in VELMORA_UI_CLICK, so the box was answered and
  // did not just vanish.
  EXPECT_EQ(Reports("rk_clck").size(), 1u);
  // With the headless backend the box is really made, and so the log line that appears in the runs
  // without a backend is missing here.
  EXPECT_TRUE(LinesOf("ShowTinyMessageBox").empty());
  EXPECT_TRUE(LinesOf("Exec").empty());
}

namespace {

// The keys the reporting client adds to every event: the stable and the volatile parameters.
const std::vector<std::string> kMachineKeys = {
    "architecture", "biz_id", "cpu_core_number", "logic_cpu_core_number", "windows_manufacturer", "guid", "locale",
    "system_type", "system_version", "physical_memory", "session_id", "install_source", "cpu_vendor", "cpu_model",
    "laptop", "ac_status", "power_strategy", "opengl_demo_enable",
    "main_version", "qlox_version", "applet_version", "velmora_version", "image_version", "client_type",
    "hyperv_enable", "vt_enable", "media_channel", "exp_id", "dpi", "screen_inch", "resolution", "imei",
    "login_openid", "login_type", "region", "memory_avail_phys", "graphics_type", "graphics_vendor",
    "opengl_version", "graphics_driver_version", "graphics_driver_publish_date", "graphics_card_count",
    "second_graphics_type", "second_graphics_vendor", "second_graphics_driver_version",
    "second_graphics_driver_publish_date", "vdi_disc_type", "cpu_special_instruction", "security_software_type",
    "v36", "is_system_tray_mode"};
// Parameters expected on the installer's own events. The test below does not ask for them on
// cgi_monitor and env_status, which need only the machine keys.
const std::vector<std::string> kCommonKeys = {"appid", "apptype", "channel_id", "build_id", "installer_version",
                                              "from_source", "new_install", "exp_id", "sdk_product", "engine_type"};

// common_action comes at the start and at the end of an install, so its state is added to tell the
// two apart, as in "common_action start".
std::string Named(const nlohmann::json& params) {
  const std::string name = params.value("event_code", "");
  return name == "common_action" ? name + " " + params.value("state", "") : name;
}

}  // namespace

TEST_F(InstallerRun, ASilentInstallDeliversItsEventsInOrderWithEveryParameter) {
  testing_support::Collector collector;
  const std::string json = R"({"channel_id": 80000, "version": "5.1.0.3", "client_pseudo_protocol": "velmora://app/x?rid=r1"})";
  ASSERT_EQ(Run(CopyWithTail(MakeInstallConfigStamp(json, 2)), "--mode=2"), 0);
  const std::vector<nlohmann::json> events = ReceivedEvents(collector);

  std::vector<std::string> installer_events;
  // The order is checked without cgi_monitor and env_status; both still go through the parameter
  // checks further down.
  for (const nlohmann::json& e : events)
    if (e["event_code"] != "cgi_monitor" && e["event_code"] != "env_status") installer_events.push_back(Named(e));
  EXPECT_EQ(installer_events,
            (std::vector<std::string>{"common_action start", "installer_download_start", "installer_download_complete",
                                      "installer_install_start", "installer_install_complete",
                                      "common_action complete", "installer_launch_store"}));
  const std::string guid = WideToUtf8(RegReadString(RegRoot::kLocalMachine, kProductKey + u"\\Env", u"svid", u""));
  // With no events at all the comparison above has already failed but has not stopped the test, so
  // the first element is read only if there is one.
  const std::string session = events.empty() ? "" : events[0].value("session_id", "");
  // All events come from a single run, so they must agree on the device identifier and the
  // session.
  for (const nlohmann::json& e : events) {
    const std::string name = Named(e);
    for (const std::string& key : kMachineKeys) EXPECT_TRUE(e.contains(key)) << name << " lacks " << key;
    EXPECT_EQ(e.value("guid", ""), guid) << name;
    EXPECT_EQ(e.value("session_id", ""), session) << name;
    EXPECT_EQ(e.value("biz_id", ""), "Velmora") << name;
    if (e["event_code"] == "cgi_monitor" || e["event_code"] == "env_status") continue;
    for (const std::string& key : kCommonKeys) EXPECT_TRUE(e.contains(key)) << name << " lacks " << key;
    EXPECT_EQ(e.value("channel_id", ""), "80000") << name;
    EXPECT_EQ(e.value("installer_version", ""), "5.1.0.3") << name;
    // The install JSON as the run keeps it: the pseudo-protocol URL cut out.
    EXPECT_EQ(e.value("from_source", ""),
              R"({"channel_id": 80000, "version": "5.1.0.3", "client_pseudo_protocol": ""})") << name;
  }
}

TEST_F(InstallerRun, AnArchiveWithTheWrongMd5IsReportedWithItsDetails) {
  testing_support::Collector collector;
  // Only the MD5 announced in the list is changed and the archive stays as it is, so the download
  // itself succeeds and the comparison after it fails.
  nlohmann::json reply = nlohmann::json::parse(testing_support::ReadFileBytes(ListReplyFile()));
  // Read before it is replaced, because the error report is expected to carry the MD5 the archive
  // really has.
  const std::string real_md5 = reply["data"]["components"][0]["md5"];
  reply["data"]["components"][0]["md5"] = std::string(32, 'a');
  std::ofstream(ListReplyFile()) << reply.dump();

  // The process ends with the same code, 7, that the error report carries.
  EXPECT_EQ(Run(CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 80000})", 2)), "--mode=2"), 7);
  std::map<std::string, nlohmann::json> last;
  // A later event replaces an earlier one of the same name, so the final report of each kind is
  // what gets checked.
  for (const nlohmann::json& e : ReceivedEvents(collector)) last[e.value("event_code", "")] = e;
  ASSERT_TRUE(last.count("rk_error"));
  const nlohmann::json& error = last["rk_error"];
  EXPECT_EQ(error.value("error_code", ""), "7");
  EXPECT_EQ(error.value("detail_code_0", ""), "1");  // the archive was there
  for (const char* key : {"detail_code_1", "detail_code_2", "detail_code_3"}) EXPECT_EQ(error.value(key, ""), "0") << key;
  EXPECT_EQ(error.value("error_message", ""), server_->HttpsUrl("/files/velmora_store.7z"));
  // Hex digits may be written in either case, so the two texts are compared without regard to it.
  EXPECT_TRUE(platform::EqualsIgnoringAsciiCase(error.value("error_message_1", ""), real_md5))
      << error.value("error_message_1", "");  // the archive's own MD5
  EXPECT_EQ(error.value("page_id", ""), "popup_install");
  EXPECT_EQ(error.value("card_id", ""), "installing_card");
  for (const char* key : {"current_component", "error_message_2", "duration_time"}) EXPECT_TRUE(error.contains(key)) << key;
  ASSERT_TRUE(last.count("installer_download_complete"));
  // The download counts as failed although the archive arrived, because its check belongs to this
  // step.
  EXPECT_EQ(last["installer_download_complete"].value("result", ""), "-1");
  EXPECT_EQ(last["installer_download_complete"].value("error_code", ""), "7");
}

TEST_F(InstallerRun, AnInstallerKilledMidInstallLosesNoEventItHandedOver) {
  testing_support::Collector collector;
  server_->SetFaults({{{"path", "/files/*"}, {"method", "GET"}, {"hang", true}}});  // the download never ends
  // Spawned directly rather than through Run, which would wait for an end that the hanging
  // download does not let come.
  platform::SpawnRequest request;
  request.program = CopyWithTail(MakeInstallConfigStamp(R"({"channel_id": 80000})", 2));
  request.arguments = {"--mode=2"};
  auto installer = platform::SpawnProcess(request).process;
  ASSERT_TRUE(installer.has_value());
  // Killed right after the list's request event, while the archive is being fetched.
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    // The log is read while the installer is still writing it, and both events must have been
    // handed over before the kill.
    const auto names = HandedOver();
    return std::count(names.begin(), names.end(), "cgi_monitor") > 0 &&
           std::count(names.begin(), names.end(), "installer_download_start") > 0;
  }));
  installer->Terminate();
  installer->Wait();

  // Read again after the process has ended: the list used for the wait may be older than the kill.
  const std::vector<std::string> handed_over = HandedOver();
  std::map<std::string, int> received;
  // ReceivedEvents first delivers what the killed run left in its event store, so events not yet
  // sent at the kill count as well.
  for (const nlohmann::json& e : ReceivedEvents(collector)) ++received[Named(e)];
  std::map<std::string, int> expected;
  // The log gives only the event's name while Named adds the state. The run is killed during the
  // download, so a common_action can only be the one for the start.
  for (const std::string& name : handed_over) ++expected[name == "common_action" ? "common_action start" : name];
  // At least as many, not exactly as many: the test is about loss, so an event received beyond
  // those logged is no failure. A name that never arrived counts as 0.
  for (const auto& [name, count] : expected) EXPECT_GE(received[name], count) << name << " was lost";
}
