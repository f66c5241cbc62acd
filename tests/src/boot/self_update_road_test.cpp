// The installer's own self-update road end to end: the service says update, a trusted newer
// installer is downloaded and started, and this one ends with exit code 0 and its end banner.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/known_folders.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"
#include "src/install_config.h"
#include "foundation/code_signature.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace {

// The order matters: the signer file, the environment variable, the served file and the faked
// reply must all be in place before the installer is started, because it runs as a separate
// process and sees only what is there by then.
TEST(SelfUpdateRoad, HandOverEndsTheRunWithTheEndBanner) {
  testing_support::ScopedMachineRoot root;
  const auto files = testing_support::MakeTempDir("files");
  testing_support::DevServerOptions options;
  options.files = files;
  testing_support::DevServer server(options);

  // The newer "installer" is the store peer, which records how it was started.
  const auto key = GenerateSigningKey();
  ASSERT_TRUE(key.has_value());
  // The temporary stream is closed at the end of this statement, so the key is fully written
  // before another process reads it. This half of the pair has to match the half used for signing
  // below.
  std::ofstream(platform::MachineFile("signer.pem")) << key->second;
  setenv("VELMORA_TRUSTED_SIGNERS", "signer.pem", 1);
  const auto newer = SignProgram(testing_support::ReadFileBytes(testing_support::BuildDir() / "bin" / "velmora-store" / "VelmoraStore.exe"),
                                 key->first, nullptr);
  ASSERT_TRUE(newer.has_value());
  std::ofstream(files / "installer.exe", std::ios::binary) << *newer;
  // The path in download_url must name the file just written to the served directory.
  const nlohmann::json reply = {{"msg", "SUCCESS"},
                                {"data",
                                 {{"need_update", 1},
                                  {"policy_id", 1},
                                  {"supply_id", 1},
                                  {"download_url", server.HttpsUrl("/files/installer.exe")}}}};
  server.SetFaults(nlohmann::json::array(
      {{{"path", "/velmora_pc/velmora_get_downloader_policy"}, {"status", 200}, {"body", reply.dump()}}}));

  const auto installer = testing_support::MakeTempDir("installer") / "VelmoraInstaller.exe";
  // The stamp goes after the program's bytes in a private copy, so the build output stays
  // unchanged.
  std::ofstream(installer, std::ios::binary)
      << testing_support::ReadFileBytes(testing_support::BuildDir() / "bin" / "VelmoraInstaller.exe")
      << MakeInstallConfigStamp(R"({"channel_id": 80000})", 2);
  // A file made by ofstream has no execute permission, and the shell could not start it without
  // this.
  std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
  // The call blocks until the installer ends, and returns a wait status that has to pass WIFEXITED
  // before the exit code can be read.
  const int status = std::system(("'" + installer.string() + "' --mode=2 >/dev/null 2>&1").c_str());
  unsetenv("VELMORA_TRUSTED_SIGNERS");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string log = testing_support::ReadFileBytes(
      *platform::ToHostPath(platform::JoinWindowsPath(platform::TempPath(), u"Halvorn\\Velmora\\velmora_install.log")));
  EXPECT_NE(log.find("[Initialize]: self update, exit..."), std::string::npos) << log;
  EXPECT_EQ(log.find("[Exec]"), std::string::npos);  // no front end ran
  // With rfind this is the last banner, so a '[' found after it would mean an entry was logged
  // once the run had ended.
  const size_t end = log.rfind(" log end\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(log.find('[', end), std::string::npos);

  std::string record;
  // The record comes from another process, which may still be starting when the installer exits.
  // The wait is at most 250 x 20 ms, or 5 seconds.
  for (int i = 0; i < 250 && record.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    record = testing_support::ReadFileBytes(platform::MachineFile("velmora-store") / "record.jsonl");
  }
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(nlohmann::json::parse(record.substr(0, record.find('\n')))["argv"],
            nlohmann::json({"--disable-self-update", "1"}));
}

}  // namespace
