// The app-detail fetcher against reply files served by velmora-devserver: the record's reading,
// the process cache (one request), the Configs.db fallback and when it is not consulted.
#include "src/common/data/app_detail_fetcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "src/common/data/config_table.h"
#include "src/common/data/sqlite_database.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;

namespace {

// These tests run FetchAppDetail against a local server that answers from a JSON file, and compare
// the returned record, the row left in Configs.db and the logged requests. Reply sets what the
// server sends, CacheRow plants a fallback row and CachedRowText reads back what the fetch stored.
// A good answer is also kept in the process, so a package name that has been answered cannot be
// used to test another reply. The record here is the one planted as the fallback, and its values
// differ from those in the replies, so a result shows which source it came from.
const data::AppDetail kCached{"pkg", "Cached", "http://i/c.png", "http://i/d.png", 5, "Maker"};

class AppDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    replies_ = testing_support::MakeTempDir("replies");
    // std::ofstream does not create folders, so without this step Reply would write nothing and
    // report no error.
    fs::create_directories(replies_ / "velmora_pc_client");
    testing_support::DevServerOptions options;
    options.replies = replies_;
    // A new server for each test starts with an empty request log, so the request counts below
    // cover one test alone.
    server_ = std::make_unique<testing_support::DevServer>(options);
  }
  void Reply(const std::string& body) {
    // The temporary stream is closed at the end of the statement, so the whole body is on disk
    // before the next fetch.
    std::ofstream(replies_ / "velmora_pc_client" / "velmora_get_app_detail.json", std::ios::trunc) << body;
  }
  // Both arguments are pasted in as they are: app must already be JSON text and package must need
  // no escaping. AppsReply("x", "{}") gives {"data":{"apps":{"x":{}}}}.
  static std::string AppsReply(const std::string& package, const std::string& app) {
    return R"({"data":{"apps":{")" + package + R"(":)" + app + "}}}";
  }
  static config_table::ConfigTable Table() { return config_table::ConfigTable(LocalDatabaseFile(u"Configs.db")); }
  // A failed ASSERT_TRUE returns from this helper alone, so the calling test still goes on, with a
  // failure recorded.
  static void CacheRow(const std::string& package, const std::string& value) {
    ASSERT_TRUE(Table().Set({AppDetailCacheKey(package), value, false, ""}));
  }
  // The marker tells a missing row from a row whose value is empty.
  static std::string CachedRowText(const std::string& package) {
    const auto row = Table().Get(AppDetailCacheKey(package));
    return row ? row->value : "<none>";
  }

  fs::path replies_;
  std::unique_ptr<testing_support::DevServer> server_;
};

// The pkg_name "p" differs from the package asked for, so the expected record shows that the field
// is taken from the reply.
constexpr const char* kFullApp =
    R"({"pkg_name":"p","app_name":"Game","icon":"http://i/a.png","downloader_icon":"http://i/b.png","game_type":3.7})";

TEST_F(AppDetailTest, RepliesAndTheCacheRowThatStandsIn) {
  const std::string cached = nlohmann::json(kCached).dump();
  // This points into cached, which must outlive the loop below.
  const char* row = cached.c_str();
  const struct {
    const char* name;
    std::string reply;
    const char* row;  // the Configs.db row, if any
    std::optional<data::AppDetail> expected;
  } cases[] = {
      {"fraction truncated, no developer", AppsReply("a1", kFullApp), nullptr,
       data::AppDetail{"p", "Game", "http://i/a.png", "http://i/b.png", 3, std::nullopt}},
      {"package missing, row", R"({"data":{"apps":{}}})", row, kCached},
      {"package missing, no row", R"({"data":{"apps":{}}})", nullptr, std::nullopt},
      {"developer null, row", AppsReply("a4", R"({"pkg_name":"p","app_name":"n","icon":"i","downloader_icon":"d",)"
                                              R"("game_type":1,"developer":null})"),
       row, kCached},
      {"required key missing, row", AppsReply("a5", R"({"pkg_name":"p","app_name":"n","icon":"i","game_type":1})"), row,
       kCached},
      {"apps of the wrong kind, row", R"({"data":{"apps":[1]}})", row, kCached},
      {"not JSON, row", "<html>", row, kCached},
      {"not JSON, broken row", "<html>", "{broken", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Packages are numbered a1, a2 and so on by position, and the replies built with "a1", "a4"
    // and "a5" must sit in those places. A case inserted before them would make the reply name
    // another package.
    const std::string package = "a" + std::to_string(++n);
    Reply(c.reply);
    // The row is written before the fetch, since it stands in during that call. With "{broken" the
    // row itself cannot be read, so the result is empty.
    if (c.row) CacheRow(package, c.row);
    EXPECT_EQ(FetchAppDetail(package), c.expected) << c.name;
  }
  // A good answer is kept in Configs.db, compact, without a developer it did not have.
  EXPECT_EQ(CachedRowText("a1"),
            R"({"app_name":"Game","downloader_icon":"http://i/b.png","game_type":3,"icon":"http://i/a.png","pkg_name":"p"})");
}

TEST_F(AppDetailTest, ASecondCallIsAnsweredFromTheProcessCache) {
  Reply(AppsReply("com.twice", R"({"pkg_name":"com.twice","app_name":"n","icon":"i","downloader_icon":"d",)"
                               R"("game_type":2,"developer":"Maker"})"));
  const auto first = FetchAppDetail("com.twice");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->developer, "Maker");
  // An answer after this point cannot come from the server's reply, which is no longer JSON.
  Reply("<html>");
  EXPECT_EQ(FetchAppDetail("com.twice"), first);
  // The equality above is not proof by itself, because the row stored by the first call could also
  // stand in for a bad reply. The single logged request is what shows that the second call stayed
  // in the process.
  EXPECT_EQ(server_->WaitForRequests(1).size(), 1u);
  EXPECT_EQ(CachedRowText("com.twice"),
            R"({"app_name":"n","developer":"Maker","downloader_icon":"d","game_type":2,"icon":"i","pkg_name":"com.twice"})");
}

TEST_F(AppDetailTest, AFailedRequestDoesNotConsultTheRow) {
  // The row is readable and would be returned if it were consulted, so an empty result means it
  // was passed over. This differs from a reply that arrives but cannot be used, where the row does
  // stand in.
  CacheRow("com.down", nlohmann::json(kCached).dump());
  server_->SetFaults(nlohmann::json::array({{{"path", "/velmora_pc_client/*"}, {"status", 502}}}));
  EXPECT_EQ(FetchAppDetail("com.down"), std::nullopt);
}

TEST_F(AppDetailTest, RequestGoesToTheApiHostWithThePackageUnchanged) {
  const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, key, u"api_debug_mode", 1));
  const std::string package = "com.游戏.app";
  Reply(AppsReply(package, kFullApp));
  ASSERT_TRUE(FetchAppDetail(package));
  const auto log = server_->WaitForRequests(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/velmora_pc_client/velmora_get_app_detail");
  // rfind with position 0 matches at the start or not at all, so this is a prefix test that leaves
  // the port open.
  EXPECT_EQ(log[0]["headers"]["Host"].get<std::string>().rfind("127.0.0.1:", 0), 0u);
  const std::string body = log[0]["body"].get<std::string>();
  EXPECT_EQ(body.rfind(R"({"env_info":{)", 0), 0u);
  EXPECT_NE(body.find(R"(,"pkg_name":"com.游戏.app"})"), std::string::npos) << body;
  EXPECT_NE(CachedRowText(package), "<none>");
  EXPECT_EQ(AppDetailCacheKey(package), "velmora.com.游戏.app.fetcher.cache.app_detail");
}

}  // namespace
