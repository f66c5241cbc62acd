// The package-state notice's JSON and the status the install-state store keeps.
#include "src/common/data/package_install_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "src/common/data/json_text.h"

namespace {

// A PackageInstallState is filled in and either written as compact JSON or passed to
// CanonicalizeInstallState, which reduces its many statuses to the two that are stored. The JSON
// tests fix which fields are written even when untouched, which are left out when unset, and the
// order of the keys. The last test walks through the status table.
TEST(PackageInstallState, AnInstallerNoticeHasItsThirteenKeysInByteOrder) {
  PackageInstallState notice;
  notice.pkgname = "com.velmorasdk.install.abc";
  notice.percent = "0.500000";
  notice.status = "active";
  notice.completedLength = "10";
  notice.totalLength = "20";
  notice.source = "abc";
  notice.recommend_id = "";
  notice.installing_market = true;
  notice.notify_source = 2;
  // Untouched fields still appear with their defaults, such as downloadSpeed as "" and gameType as
  // 0. A recommend_id set to empty text is written too.
  EXPECT_EQ(CompactJson(notice),
            R"({"actualPkgname":"","completedLength":"10","downloadSpeed":"","engineProgress":false,"gameType":0,)"
            R"("installing_market":true,"notify_source":2,"percent":"0.500000","pkgname":"com.velmorasdk.install.abc",)"
            R"("recommend_id":"","source":"abc","status":"active","totalLength":"20"})");
}

TEST(PackageInstallState, OptionalFieldsAppearOnlyWhenSet) {
  PackageInstallState notice;
  // gameType starts out holding 0, so it must be reset before it disappears from the JSON.
  notice.gameType.reset();
  notice.installing_market.reset();
  notice.code = -3;
  notice.first_launch = false;
  notice.engine_name = "e";
  // 0.25 is exact in binary and prints unchanged; a float such as 0.1 would show extra digits once
  // widened to double. The last value is the largest 64-bit number and must stay an unsigned
  // integer.
  notice.progress_info = ProgressInfo{0.25f, 1, 4, 18446744073709551615ull};
  const nlohmann::json j = notice;
  EXPECT_FALSE(j.contains("gameType"));
  EXPECT_FALSE(j.contains("installing_market"));
  EXPECT_FALSE(j.contains("source"));
  EXPECT_EQ(j["code"], -3);
  EXPECT_EQ(j["first_launch"], false);
  EXPECT_EQ(j["engine_name"], "e");
  EXPECT_EQ(CompactJson(j["progress_info"]),
            R"({"completed_length":1,"download_speed":18446744073709551615,"percent":0.25,"total_length":4})");
}

TEST(PackageInstallState, TextThatIsNotUtf8IsWrittenWithReplacement) {
  PackageInstallState notice;
  // The bytes 0xFF and 0xFE do not occur in UTF-8. Each becomes one U+FFFD, the bytes EF BF BD, so
  // two are expected. By default nlohmann's dump throws on such text.
  notice.pkgname = "bad\xff\xfe";
  std::string text;
  ASSERT_NO_THROW(text = CompactJson(notice));
  EXPECT_NE(text.find("\"pkgname\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos);
}

TEST(PackageInstallState, CanonicalStatusFollowsTheStoreTable) {
  // Matching is case-sensitive: "Installed" is stored, but "installed" is not. An unlisted or
  // empty status gives no result.
  const struct {
    const char* status;
    const char* stored;  // nullptr: not stored
  } cases[] = {
      {"Installed", "Installed"},  {"paused", "paused"},          {"NeedUpdate", "Installed"},
      {"BeginLaunch", "Installed"}, {"CompleteLaunch", "Installed"}, {"LaunchError", "Installed"},
      {"BeginInstall", "paused"},  {"InstallError", "paused"},    {"Installing", "paused"},
      {"BeginUninstall", "paused"}, {"UnInstalling", "paused"},    {"UnInstallError", "paused"},
      {"active", "paused"},        {"error", "paused"},           {"complete", "paused"},
      {"INIT", nullptr},           {"EndUninstall", nullptr},     {"waiting", nullptr},
      {"removed", nullptr},        {"installed", nullptr},        {"", nullptr},
  };
  for (const auto& c : cases) {
    PackageInstallState notice;
    notice.status = c.status;
    notice.pkgname = "p";
    const auto canonical = CanonicalizeInstallState(notice);
    if (!c.stored) {
      EXPECT_FALSE(canonical) << c.status;
      // Without this, the checks below would dereference an empty optional.
      continue;
    }
    ASSERT_TRUE(canonical) << c.status;
    EXPECT_EQ(canonical->status, c.stored);
    // The status is rewritten and the package name is carried over.
    EXPECT_EQ(canonical->pkgname, "p");
  }
}

}  // namespace
