// The "configs" table: replace-by-key, the enciphered column and soft failure.
#include "src/common/data/config_table.h"

#include <gtest/gtest.h>

#include <fstream>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

using config_table::ConfigItem;
using config_table::ConfigTable;

// Each test gets its own Configs.db in a temporary folder and works on it through ConfigTable,
// while Raw opens a second SQLite connection to look at or disturb the same file. Raw does not
// create the file, so a ConfigTable must have been opened on it first. The tests compare what was
// set, what lies in the file and what Get returns.
class ConfigTableTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = testing_support::MakeTempDir("configs");
  // Members are initialised in declaration order, so dir must stay above this one.
  std::u16string path = platform::ToWindowsPath(dir / "Configs.db");

  // The file as another writer of the product sees it.
  SQLite::Database Raw() { return SQLite::Database((dir / "Configs.db").string(), SQLite::OPEN_READWRITE); }
};

TEST_F(ConfigTableTest, SetReplacesTheRowOfAKey) {
  ConfigTable table(path);
  ASSERT_TRUE(table.IsOpen());
  EXPECT_TRUE(table.Set({"k", "{\"a\":1}", false, "plain"}));
  EXPECT_TRUE(table.Set({"k", "{\"a\":2}", false, ""}));
  EXPECT_TRUE(table.Set({"other", "x", false, ""}));
  // The second Set replaces the whole row: json_data goes from "plain" to empty instead of keeping
  // its earlier text.
  EXPECT_EQ(table.Get("k"), (ConfigItem{"k", "{\"a\":2}", false, ""}));
  EXPECT_EQ(Raw().execAndGet("SELECT COUNT(*) FROM configs").getInt(), 2);

  table.Delete("k");
  EXPECT_FALSE(table.Get("k"));
  EXPECT_TRUE(table.Get("other"));
  EXPECT_FALSE(table.Get("missing"));
  EXPECT_FALSE(table.Get(""));
}

TEST_F(ConfigTableTest, KeysWithQuotesAreDataNotSql) {
  ConfigTable table(path);
  // Pasted into a statement, this key would make the condition true for every row, and the Delete
  // below would take "plain" with it.
  const std::string key = "x' OR '1'='1";
  EXPECT_TRUE(table.Set({key, "v'); DROP TABLE configs; --", false, ""}));
  EXPECT_TRUE(table.Set({"plain", "p", false, ""}));
  EXPECT_EQ(table.Get(key)->value, "v'); DROP TABLE configs; --");
  table.Delete(key);
  EXPECT_FALSE(table.Get(key));
  EXPECT_EQ(table.Get("plain")->value, "p");
}

TEST_F(ConfigTableTest, EncipheredColumnIsBase64InTheFileAndPlainWhenRead) {
  ConfigTable table(path);
  ASSERT_TRUE(table.Set({"secret", "v", true, "{\"token\":\"abc\"}"}));
  const std::string stored =
      Raw().execAndGet("SELECT json_data FROM configs WHERE key='secret'").getString();
  EXPECT_NE(stored, "{\"token\":\"abc\"}");
  EXPECT_FALSE(stored.empty());
  // Padded base64 comes in groups of four characters.
  EXPECT_EQ(stored.size() % 4, 0u);
  EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(table.Get("secret"), (ConfigItem{"secret", "v", true, "{\"token\":\"abc\"}"}));
}

TEST_F(ConfigTableTest, UndecipherableOrNullColumnsReadAsEmpty) {
  { ConfigTable create(path); }
  {
    auto raw = Raw();
    // Five characters are not whole base64 groups, so this value fails before deciphering. The
    // next row is well-formed base64 that does not decipher.
    raw.exec("INSERT INTO configs (key,value,encrypt,json_data) VALUES ('odd','v',1,'abcde')");
    raw.exec("INSERT INTO configs (key,value,encrypt,json_data) VALUES ('garbage','v',1,'AAAAAAAA')");
    // Only the key is given, so the read must turn the missing columns into empty text and false.
    raw.exec("INSERT INTO configs (key) VALUES ('nulls')");
  }
  ConfigTable table(path);
  EXPECT_EQ(table.Get("odd"), (ConfigItem{"odd", "v", true, ""}));
  EXPECT_EQ(table.Get("garbage"), (ConfigItem{"garbage", "v", true, ""}));
  EXPECT_EQ(table.Get("nulls"), (ConfigItem{"nulls", "", false, ""}));
}

TEST_F(ConfigTableTest, ACorruptFileGivesFalseAndEmptyNeverAnException) {
  {
    std::ofstream corrupt(dir / "Configs.db", std::ios::binary);
    // The first 15 characters match the SQLite header, but 0xFF stands where its closing zero byte
    // belongs.
    corrupt << "SQLite format 3" << std::string(4096, '\xff');
  }
  ConfigTable table(path);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_FALSE(table.Set({"k", "v", false, ""}));
  EXPECT_FALSE(table.Get("k"));
  EXPECT_NO_THROW(table.Delete("k"));
}

TEST_F(ConfigTableTest, AWriteThatFindsTheFileLockedFailsAtOnce) {
  ConfigTable table(path);
  auto raw = Raw();
  // BEGIN IMMEDIATE takes the write lock without changing a row, which is enough to make the Set
  // below fail.
  raw.exec("BEGIN IMMEDIATE");
  EXPECT_FALSE(table.Set({"k", "v", false, ""}));
  raw.exec("ROLLBACK");
  // The same table object writes again once the lock is gone, so a failed Set does not close it.
  EXPECT_TRUE(table.Set({"k", "v", false, ""}));
}

}  // namespace
