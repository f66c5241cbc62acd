// The self-update against velmora-devserver: the policy reply table, the download with its
// WinHTTP fallback into the private folder, and the hand-over that only a trusted signature
// allows (the stand-in newer installer is the VelmoraStore.exe peer, which records its argv).
#include "src/tool/self_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"
#include "src/global_config.h"
#include "foundation/code_signature.h"
#include "tests/support/file_bytes.h"
#include "tests/support/devserver.h"
#include "tests/support/log_file.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Drives the self-update in its three steps against a local server: IsNeedSelfUpdate asks for the
// policy, Update downloads the installer, and StartUpdatedInstaller checks its signature and
// starts it. The steps share two globals: the policy reply leaves the address in
// g_self_update_url, and Update leaves the downloaded file's path in g_updated_installer_path.
// Tests that begin at the download set the address through Serve and skip the policy request.
// SetUp clears both globals and trusts only one of two generated keys.
constexpr const char* kPolicyPath = "/velmora_pc/velmora_get_downloader_policy";

class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    testing_support::StartInstallerLog();
    // Environment variables outlive a test within the process, so TearDown removes these two and
    // the signer list again.
    setenv("VELMORA_HTTP_CONNECT_TIMEOUT_MS", "2000", 1);
    setenv("VELMORA_HTTP_STALL_TIMEOUT_MS", "2000", 1);
    files_ = testing_support::MakeTempDir("files");
    testing_support::DevServerOptions options;
    options.files = files_;
    server_ = std::make_unique<testing_support::DevServer>(options);

    // In each pair the first half signs and the second is what a trust list holds. The stranger's
    // second half is never listed, so its signatures are well formed but untrusted.
    signer_ = *GenerateSigningKey();
    stranger_ = *GenerateSigningKey();
    // The file has to lie under the machine root, because the variable below gives only its bare
    // name.
    std::ofstream(platform::MachineFile("signer.pem")) << signer_.second;
    setenv("VELMORA_TRUSTED_SIGNERS", "signer.pem", 1);
    program_ = testing_support::ReadFileBytes(testing_support::BuildDir() / "bin" / "velmora-store" / "VelmoraStore.exe");
    // Both are process-wide and would carry an address or path over from the test before.
    g_self_update_url.clear();
    g_updated_installer_path.clear();
  }
  void TearDown() override {
    unsetenv("VELMORA_TRUSTED_SIGNERS");
    unsetenv("VELMORA_HTTP_CONNECT_TIMEOUT_MS");
    unsetenv("VELMORA_HTTP_STALL_TIMEOUT_MS");
  }

  // With times left at 0 the key is omitted and the rule answers every matching request, so a
  // WinHTTP retry would get the same reply as the first try.
  void ReplyPolicy(const std::string& body, int times = 0) {
    nlohmann::json rule{{"path", kPolicyPath}, {"status", 200}, {"body", body}};
    if (times) rule["times"] = times;
    server_->SetFaults(nlohmann::json::array({rule}));
  }
  std::string Sign(const std::string& key) { return *SignProgram(program_, key, nullptr); }
  // The temporary stream closes at the end of its statement, so the file is complete before
  // anything can ask for it.
  void Serve(const std::string& bytes) {
    std::ofstream(files_ / "installer.exe", std::ios::binary) << bytes;
    g_self_update_url = server_->HttpsUrl("/files/installer.exe");
  }
  // A record that does not exist yet gives an empty list, which is how the tests see that no peer
  // has started.
  static std::vector<nlohmann::json> StoreRecord() {
    std::vector<nlohmann::json> lines;
    std::ifstream in(platform::MachineFile("velmora-store") / "record.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  fs::path files_;
  std::unique_ptr<testing_support::DevServer> server_;
  std::pair<std::string, std::string> signer_, stranger_;
  std::string program_;
};

TEST_F(SelfUpdateTest, PolicyReplies) {
  // The address is kept whenever the reply is complete, even when need_update is 2 and the answer
  // is no. A reply with a wrong msg or a missing key keeps nothing. need_update is read as an
  // integer: true gives 1, and 1.9 is cut to 1, so both ask for an update.
  const struct {
    const char* name;
    std::string reply;
    bool need;
    const char* url;  // kept in g_self_update_url
  } cases[] = {
      {"update", R"({"msg":"SUCCESS","data":{"need_update":1,"policy_id":3,"supply_id":4,"download_url":"u1"}})",
       true, "u1"},
      {"no update, url kept",
       R"({"msg":"SUCCESS","data":{"need_update":2,"policy_id":3,"supply_id":4,"download_url":"u2"}})", false, "u2"},
      {"true counts as 1",
       R"({"msg":"SUCCESS","data":{"need_update":true,"policy_id":3,"supply_id":4,"download_url":"u3"}})", true, "u3"},
      {"fraction truncated",
       R"({"msg":"SUCCESS","data":{"need_update":1.9,"policy_id":3,"supply_id":4,"download_url":"u4"}})", true, "u4"},
      {"msg in lower case", R"({"msg":"success","data":{"need_update":1,"policy_id":3,"supply_id":4,"download_url":"x"}})",
       false, ""},
      {"supply_id missing", R"({"msg":"SUCCESS","data":{"need_update":1,"policy_id":3,"download_url":"x"}})", false,
       ""},
      {"msg not a string", R"({"msg":1,"data":{}})", false, ""},
      {"not JSON", "<html>", false, ""},
  };
  for (const auto& c : cases) {
    // Without this, "u4" would still be there for the failing replies, whose expected address is
    // empty.
    g_self_update_url.clear();
    ReplyPolicy(c.reply);
    EXPECT_EQ(IsNeedSelfUpdate(), c.need) << c.name;
    EXPECT_EQ(g_self_update_url, c.url) << c.name;
  }
  EXPECT_THAT(testing_support::WaitForLog("[IsNeedSelfUpdate]: json parse fail, message: "),
              HasSubstr("key 'supply_id' not found"));
}

TEST_F(SelfUpdateTest, RequestCarriesTheReportDataAndVersionToTheChosenHost) {
  g_global_config->install_json_copy = R"({"channel_id":9})";
  g_global_config->install_config.version = "5.1.0.9";
  ReplyPolicy(R"({"msg":"SUCCESS","data":{"need_update":0,"policy_id":0,"supply_id":0,"download_url":""}})");
  const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
  for (const uint64_t debug : {0, 1}) {
    ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, key, u"api_debug_mode", debug));
    // Drops the request of the previous round, so that log[0] belongs to this one.
    server_->ClearRequests();
    EXPECT_FALSE(IsNeedSelfUpdate());
    const auto log = server_->WaitForRequests(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], kPolicyPath);
    EXPECT_THAT(log[0]["headers"]["Host"].get<std::string>(), HasSubstr(debug ? "localhost:" : "127.0.0.1:"));
    const auto body = nlohmann::json::parse(log[0]["body"].get<std::string>());
    // The report data travels as one JSON string holding the text unchanged, not as a nested
    // object.
    EXPECT_EQ(body["report_data"], R"({"channel_id":9})");
    EXPECT_EQ(body["version"], "5.1.0.9");
    EXPECT_TRUE(body["env_info"].is_object());
    // dump() writes no spaces and sorts the keys, so equality pins both for the body as sent.
    EXPECT_EQ(body.dump(), log[0]["body"]);  // compact
    EXPECT_EQ(body["env_info"].size(), 28u);
  }
}

TEST_F(SelfUpdateTest, FailedRequestTriesWinHttpOnceThenLogs) {
  // The first rule is used up by one request, so the first client gets 404 and the WinHTTP retry
  // gets the good reply.
  server_->SetFaults(nlohmann::json::array({{{"path", kPolicyPath}, {"status", 404}, {"times", 1}},
                                            {{"path", kPolicyPath},
                                             {"status", 200},
                                             {"body", R"({"msg":"SUCCESS","data":{"need_update":1,"policy_id":1,)"
                                                      R"("supply_id":1,"download_url":"w"}})"}}}));
  EXPECT_TRUE(IsNeedSelfUpdate());
  EXPECT_EQ(server_->WaitForRequests(2).size(), 2u);

  // This rule has no limit, so both clients fail. The count of 2 below shows that WinHTTP is tried
  // once and no third request follows.
  server_->SetFaults(nlohmann::json::array({{{"path", kPolicyPath}, {"status", 500}}}));
  server_->ClearRequests();
  EXPECT_FALSE(IsNeedSelfUpdate());
  EXPECT_THAT(testing_support::WaitForLog("http request fail"), HasSubstr("http request fail, error_code: 0, http_code: 500"));
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST_F(SelfUpdateTest, DownloadsIntoThePrivateFolderWithWinHttpFallback) {
  const std::string installer = Sign(signer_.first);
  Serve(installer);
  // Only the first download request fails; the file compared below therefore came from the second.
  server_->SetFaults(nlohmann::json::array({{{"path", "/files/*"}, {"status", 404}, {"times", 1}}}));
  ASSERT_TRUE(Update());
  EXPECT_THAT(WideToUtf8(g_updated_installer_path), ::testing::MatchesRegex(R"(.*\\velmora_self_update\\velmora_installer_[0-9]{1,4}\.exe)"));
  const fs::path host = *platform::ToHostPath(g_updated_installer_path);
  EXPECT_EQ(testing_support::ReadFileBytes(host), installer);
  // The comparison is exact: any permission for group or others would fail it.
  EXPECT_EQ(fs::status(host.parent_path()).permissions(), fs::perms::owner_all);

  // Now the fallback meets the 404 as well, and Update has to report the failure.
  server_->SetFaults(nlohmann::json::array({{{"path", "/files/*"}, {"status", 404}}}));
  EXPECT_FALSE(Update());
  EXPECT_THAT(testing_support::WaitForLog("http download fail"), HasSubstr("[Update]: http download fail, error_code: "));
}

TEST_F(SelfUpdateTest, OnlyATrustedUnalteredInstallerTakesOver) {
  std::string altered = Sign(signer_.first);
  // One flipped bit is enough. The signature is still found, so the refusal is a mismatch and not
  // "not signed".
  altered[64] ^= 0x20;
  // The trusted case has to stay last: the refused ones expect an empty store record, and a
  // started peer leaves a line in it.
  const struct {
    const char* name;
    std::string bytes;
    const char* refusal;  // nullptr: it starts
  } cases[] = {
      {"unsigned", program_, "signature check: not signed"},
      {"untrusted signer", Sign(stranger_.first), "signature check: signer not trusted"},
      {"altered after signing", altered, "signature check: signature does not match the file"},
      {"trusted", Sign(signer_.first), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.bytes);
    // The download succeeds even for a bad installer; the signature is judged only when it is
    // about to start.
    ASSERT_TRUE(Update());
    const bool started = StartUpdatedInstaller();
    if (c.refusal) {
      EXPECT_FALSE(started);
      EXPECT_THAT(testing_support::WaitForLog(c.refusal), HasSubstr(std::string("[StartUpdatedInstaller]: self update refused, ") + c.refusal));
      EXPECT_TRUE(StoreRecord().empty());
      continue;
    }
    ASSERT_TRUE(started);
    std::vector<nlohmann::json> record;
    // The peer writes its record from its own process, some time after the start. The wait is at
    // most 250 times 20 ms, which is 5 seconds.
    for (int i = 0; i < 250 && record.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      record = StoreRecord();
    }
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0]["argv"], nlohmann::json({"--disable-self-update", "1"}));
  }
}

}  // namespace
