// The recall request and the feedback-group configuration against reply files served by
// velmora-devserver: the request on the wire, the reply table, the link check and the defaults.
#include "src/common/data/feedback_config_fetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "src/common/data/velmora_recall_fetcher.h"
#include "tests/support/devserver.h"
#include "tests/support/log_file.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// The recall tests write a server reply, call FetchZVGroupCfg or FetchVelmoraRecall, and check the
// returned value, the request as logged by the server and the installer log. FetchZVGroupCfg gets
// its data through FetchVelmoraRecall and falls back to the defaults of ZVGroupCfg where the reply
// gives nothing usable. The last two tests need no server: they check where those defaults come
// from and which links IsWebLink accepts. The constants here must match the built-in defaults that
// apply when the environment sets none.
constexpr const char* kDefaultNumber = "100000001";
// The group_id repeats kDefaultNumber, so the two constants change together.
constexpr const char* kDefaultLink = "http://group.velmora.invalid/join?group_id=100000001&auth=velmora-feedback";

// Gives each test its own reply folder and server. The installer log is started before the first
// fetch, because several tests look for messages in it.
class RecallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    testing_support::StartInstallerLog();
    replies_ = testing_support::MakeTempDir("replies");
    // Reply opens its file without creating folders, so the folder must exist beforehand.
    fs::create_directories(replies_ / "velmoraopen");
    testing_support::DevServerOptions options;
    options.replies = replies_;
    server_ = std::make_unique<testing_support::DevServer>(options);
  }
  void Reply(const std::string& body) {
    std::ofstream(replies_ / "velmoraopen" / "velmora_recall.json", std::ios::binary | std::ios::trunc) << body;
  }
  // A reply whose fieldS.content is the given text.
  static std::string ContentReply(const std::string& content) {
    // The content is JSON text held as a string inside JSON, so dump escapes it and the reader has
    // to parse twice. The extra brace level around "items" and "fieldS" makes each an array of one
    // object, giving the path queue[0].items[0].fieldS.content.
    return nlohmann::json{{"queue", {{{"items", {{{"fieldS", {{"content", content}}}}}}}}}}.dump();
  }

  fs::path replies_;
  std::unique_ptr<testing_support::DevServer> server_;
};

TEST_F(RecallTest, GroupConfigurationFromTheReply) {
  // The two fields fall back differently. A missing or refused link is replaced alone and the
  // number 42 stays, but a number of the wrong kind discards the whole entry, so even its good
  // link gives way to the default.
  const struct {
    const char* name;
    std::string reply;
    std::string number, link;
  } cases[] = {
      {"number and link", ContentReply(R"([{"zv_number":123456789,"zv_group_link":"https://chat.example/j?g=1"}])"),
       "123456789", "https://chat.example/j?g=1"},
      {"fraction truncated", ContentReply(R"([{"zv_number":123.9,"zv_group_link":"http://chat.example/"}])"), "123",
       "http://chat.example/"},
      {"number as a string", ContentReply(R"([{"zv_number":"123456789","zv_group_link":"http://chat.example/"}])"),
       kDefaultNumber, kDefaultLink},
      {"link missing", ContentReply(R"([{"zv_number":42}])"), "42", kDefaultLink},
      {"link not http", ContentReply(R"([{"zv_number":42,"zv_group_link":"file:///etc/passwd"}])"), "42",
       kDefaultLink},
      {"script link", ContentReply(R"j([{"zv_number":42,"zv_group_link":"javascript:alert(1)"}])j"), "42", kDefaultLink},
      {"content not an array", ContentReply(R"({"zv_number":42})"), kDefaultNumber, kDefaultLink},
      {"content not JSON", ContentReply("[oops"), kDefaultNumber, kDefaultLink},
      {"content null", ContentReply("null"), kDefaultNumber, kDefaultLink},
      {"no fieldS", R"({"queue":[]})", kDefaultNumber, kDefaultLink},
      {"queue of the wrong kind", R"({"queue":{"a":1}})", kDefaultNumber, kDefaultLink},
      {"reply not JSON", "<html>", kDefaultNumber, kDefaultLink},
  };
  for (const auto& c : cases) {
    Reply(c.reply);
    // Each case expects its own reply to take effect, so this relies on the configuration not
    // being kept between calls.
    const ZVGroupCfg cfg = FetchZVGroupCfg("");
    EXPECT_EQ(cfg.zv_number, c.number) << c.name;
    EXPECT_EQ(cfg.zv_group_link, c.link) << c.name;
  }
  const std::string log = testing_support::WaitForLog("FetchZVGroupCfg link refused");
  // The two parse messages tell the layers apart: FetchVelmoraRecall reports a reply that is not
  // JSON, FetchZVGroupCfg a content text it cannot read.
  EXPECT_THAT(log, HasSubstr("[FetchZVGroupCfg]: FetchZVGroupCfg json parse error, "));
  EXPECT_THAT(log, HasSubstr("[FetchVelmoraRecall]: json parse fail, message: "));
  EXPECT_THAT(log, HasSubstr("link refused, not an http or https URL: javascript:alert(1)"));
}

TEST_F(RecallTest, RequestNamesTheFeedbackCommandWithAFreshIdEachTime) {
  Reply(R"({"queue":[]})");
  FetchZVGroupCfg("");
  FetchZVGroupCfg("install_fail");
  const auto log = server_->WaitForRequests(2);
  ASSERT_EQ(log.size(), 2u);
  const auto first = nlohmann::json::parse(log[0]["body"].get<std::string>());
  const auto second = nlohmann::json::parse(log[1]["body"].get<std::string>());
  EXPECT_EQ(log[0]["path"], "/velmoraopen/velmora_recall");
  EXPECT_EQ(first["reqHead"]["cmd"], "RecallBbsFeedbackCfg");
  EXPECT_EQ(first["condition"]["bid"], "rizozedovud");
  // An empty scene goes out as "unkown", spelled exactly so. Comparing parsed JSON leaves key
  // order and spacing out of this check.
  EXPECT_EQ(first["condition"]["listS"], nlohmann::json::parse(R"({"scene":{"repStr":["unkown"]},"error_code":{"repStr":["0"]}})"));
  EXPECT_EQ(second["condition"]["listS"]["scene"]["repStr"][0], "install_fail");
  EXPECT_NE(first["reqHead"]["requestId"], second["reqHead"]["requestId"]);
  EXPECT_EQ(log[0]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(log[0]["headers"]["Zuv-Access-Businessid"], "rizozedovud");
  // Both numbers count bytes, not characters.
  EXPECT_EQ(log[0]["headers"]["Content-Length"], std::to_string(log[0]["body"].get<std::string>().size()));
  // The raw text is checked as well, because key order is lost once the body is parsed:
  // "condition" comes first, and "bid" before "listS".
  EXPECT_EQ(log[0]["body"].get<std::string>().rfind(R"({"condition":{"bid":"rizozedovud","listS":)", 0), 0u);
}

TEST_F(RecallTest, DebugModeAsksTheTestHost) {
  Reply(R"({"queue":[{"items":[{"fieldS":{"k":1}}]}]})");
  const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, key, u"api_debug_mode", 1));
  // The result is the fieldS object itself, without the queue and items around it.
  EXPECT_EQ(FetchVelmoraRecall("c", "b", nullptr), nlohmann::json({{"k", 1}}));
  const auto log = server_->WaitForRequests(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0]["headers"]["Host"].get<std::string>(), HasSubstr("localhost:"));
}

TEST_F(RecallTest, MissingPathIsNullAndAServerErrorIsOneLoggedRequest) {
  Reply(R"({"queue":[{"items":[]}]})");
  const auto value = FetchVelmoraRecall("c", "b", nullptr);
  ASSERT_TRUE(value);
  // A reply that parses but lacks the path gives a JSON null inside a filled optional, which
  // callers must tell apart from an empty optional.
  EXPECT_TRUE(value->is_null());

  // Drops the request made above, so the count at the end covers the failing fetch alone.
  server_->ClearRequests();
  server_->SetFaults(nlohmann::json::array({{{"path", "/velmoraopen/*"}, {"status", 500}}}));
  const ZVGroupCfg cfg = FetchZVGroupCfg("");
  EXPECT_EQ(cfg.zv_number, kDefaultNumber);
  EXPECT_EQ(cfg.zv_group_link, kDefaultLink);
  EXPECT_THAT(testing_support::WaitForLog("curl request fail"),
              HasSubstr("[FetchVelmoraRecall]: curl request fail, error_code: 0, http_code: 500"));
  // One request shows that a 500 is not retried.
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST(FeedbackGroupDefaultsTest, AreDeploymentSettingsWithTheBuiltInGroupAsDefault) {
  EXPECT_EQ(ZVGroupCfg().zv_number, kDefaultNumber);
  EXPECT_EQ(ZVGroupCfg().zv_group_link, kDefaultLink);
  // The environment is read when a ZVGroupCfg is built, so a change made between two constructions
  // takes effect.
  setenv("VELMORA_FEEDBACK_GROUP_NUMBER", "987654321", 1);
  setenv("VELMORA_FEEDBACK_GROUP_LINK", "https://chat.example/join", 1);
  EXPECT_EQ(ZVGroupCfg().zv_number, "987654321");
  EXPECT_EQ(ZVGroupCfg().zv_group_link, "https://chat.example/join");
  // The environment belongs to the whole process; left set, these values would break tests that
  // expect the built-in defaults.
  unsetenv("VELMORA_FEEDBACK_GROUP_NUMBER");
  unsetenv("VELMORA_FEEDBACK_GROUP_LINK");
}

TEST(FeedbackGroupDefaultsTest, OnlyHttpAndHttpsLinksMayBeOpened) {
  // The scheme is matched without regard to case.
  for (const char* link : {"http://a.example/x?y=1", "HTTPS://a.example", kDefaultLink}) EXPECT_TRUE(IsWebLink(link)) << link;
  for (const char* link : {"", "http://", "https:///path", "ftp://a.example", "file:///etc/passwd", "javascript:x",
                           "velmora://app/x", "http://a.example/ b", "http://a.example/\nx", "calc.exe"})
    EXPECT_FALSE(IsWebLink(link)) << link;
}

}  // namespace
