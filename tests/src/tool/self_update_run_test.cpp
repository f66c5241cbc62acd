// The self-update of the installer executable end to end: a signed newer installer from the
// local service takes over (the old one exits 0, the new one runs with --disable-self-update "1"
// and asks for no update itself); an altered one is refused and the running installer goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/known_folders.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/win_path.h"
#include "src/install_config.h"
#include "foundation/code_signature.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/fixture_components.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

class SelfUpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = testing_support::MakeTempDir("files");
    for (const char* name : {"velmora_store_versioned.7z", "velmora_engine.7z"})
      fs::copy_file(testing_support::FixtureComponentsDir() / name, files_ / name);
    const fs::path replies = testing_support::MakeTempDir("replies");
    testing_support::DevServerOptions options;
    options.files = files_;
    options.replies = replies;
    server_ = std::make_unique<testing_support::DevServer>(options);
    testing_support::WriteComponentListReply(*server_, replies, {"velmora_store_versioned", "velmora_engine"});
    key_ = *GenerateSigningKey();
    setenv("VELMORA_TRUSTED_SIGNERS", key_.second.c_str(), 1);
    installer_ = testing_support::ReadFileBytes(testing_support::BuildDir() / "bin" / "VelmoraInstaller.exe");
    server_->SetFaults(nlohmann::json::array(
        {{{"path", "/velmora_pc/velmora_get_downloader_policy"},
          {"status", 200},
          {"body", nlohmann::json{{"msg", "SUCCESS"},
                                  {"data",
                                   {{"need_update", 1},
                                    {"policy_id", 1},
                                    {"supply_id", 1},
                                    {"download_url", server_->HttpsUrl("/files/new.exe")}}}}
                       .dump()}}}));
  }
  void TearDown() override { unsetenv("VELMORA_TRUSTED_SIGNERS"); }

  // The newer installer as the service hands it out: signed, then stamped (silent, its version).
  std::string NewInstaller() const {
    return *SignProgram(installer_, key_.first, nullptr) +
           MakeInstallConfigStamp(R"({"install_mode":2,"version":"9.0.0.1","channel_id":80000})", 2);
  }
  void Serve(const std::string& bytes) { std::ofstream(files_ / "new.exe", std::ios::binary) << bytes; }

  int RunOldInstaller() {
    const fs::path old = testing_support::MakeTempDir("old") / "VelmoraInstaller.exe";
    std::ofstream(old, std::ios::binary) << installer_ << MakeInstallConfigStamp(R"({"version":"5.0.0.1"})", 2);
    fs::permissions(old, fs::perms::owner_all);
    auto started = platform::SpawnProcess({old, {"--mode=2"}, std::nullopt});
    EXPECT_TRUE(started.process);
    if (!started.process) return -1;
    started.process->Wait(std::chrono::seconds(60));
    return static_cast<int>(started.process->ExitCode());
  }

  static std::string Log() {
    return testing_support::ReadFileBytes(*platform::ToHostPath(platform::TempPath() + u"Halvorn\\Velmora\\velmora_install.log"));
  }
  // The log once it holds `count` end banners (one per process that ran), or after a time-out.
  static std::string LogWithEnds(size_t count) {
    std::string log;
    for (int i = 0; i < 1500; ++i) {
      log = Log();
      size_t ends = 0;
      for (size_t at = log.find(" log end"); at != std::string::npos; at = log.find(" log end", at + 1)) ++ends;
      if (ends >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return log;
  }
  size_t PolicyRequests() const {
    size_t n = 0;
    for (const auto& r : server_->Requests()) n += r["path"] == "/velmora_pc/velmora_get_downloader_policy";
    return n;
  }

  testing_support::ScopedMachineRoot root_;
  fs::path files_;
  std::unique_ptr<testing_support::DevServer> server_;
  std::pair<std::string, std::string> key_;
  std::string installer_;
};

TEST_F(SelfUpdateRun, SignedNewerInstallerTakesOver) {
  Serve(NewInstaller());
  EXPECT_EQ(RunOldInstaller(), 0);
  const std::string log = LogWithEnds(2);
  EXPECT_THAT(log, HasSubstr("[Initialize]: self update, exit..."));
  // The new installer's start-up line: the two processes log at once, so its place among the old
  // one's last lines is not fixed.
  const size_t cmd = log.find("[Initialize]: [cmd]: ", log.find("[cmd]: ") + 1);
  ASSERT_NE(cmd, std::string::npos);
  const std::string line = log.substr(cmd, log.find('\n', cmd) - cmd);
  EXPECT_THAT(line, ::testing::MatchesRegex(R"(.*/velmora_self_update/velmora_installer_[0-9]+\.exe --disable-self-update 1)"));
  EXPECT_THAT(log, HasSubstr("install version: 9.0.0.1"));
  EXPECT_EQ(PolicyRequests(), 1u);  // the new one does not ask again
  // ...and installs: the store it installed is started at the end of its run.
  std::ifstream record(platform::MachineFile("velmora-store") / "record.jsonl");
  std::string first;
  std::getline(record, first);
  EXPECT_NE(first.find("velmora_downloader_channel_id=80000"), std::string::npos) << first;
}

TEST_F(SelfUpdateRun, AlteredInstallerIsRefusedAndTheRunningOneGoesOn) {
  std::string altered = NewInstaller();
  altered[4096] ^= 0x01;
  Serve(altered);
  RunOldInstaller();
  const std::string log = LogWithEnds(1);
  EXPECT_THAT(log, HasSubstr("self update refused, signature check: signature does not match the file"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("--disable-self-update")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("self update, exit...")));
  EXPECT_THAT(log, HasSubstr("install version: 5.0.0.1"));
}

}  // namespace
