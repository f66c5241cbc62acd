// Opening the local stores' files: folders, pragmas, the POWER function and soft failure.
#include "src/common/data/sqlite_database.h"

#include <gtest/gtest.h>

#include <fstream>

#include <SQLiteCpp/Statement.h>

#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

// The tests call SqliteDatabase::Open with a path and a creating statement, then check the
// settings of the open connection or that the object stayed closed. Failure shows through IsOpen
// and not as an exception.
constexpr char kCreate[] = "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY AUTOINCREMENT,v TEXT)";

TEST(SqliteDatabase, CreatesMissingFoldersAndOpensInWalWithFullSync) {
  // None of the three folders is expected to exist, so Open has to create the whole chain.
  const std::u16string path = u"C:\\deep\\er\\folder\\store.db";
  SqliteDatabase db;
  db.Open(path, kCreate);
  ASSERT_TRUE(db.IsOpen());
  EXPECT_TRUE(std::filesystem::is_regular_file(*platform::ToHostPath(path)));
  EXPECT_EQ(db.database->execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db.database->execAndGet("PRAGMA synchronous").getInt(), 2);  // FULL
  EXPECT_DOUBLE_EQ(db.database->execAndGet("SELECT POWER(2, 10)").getDouble(), 1024.0);
  // The exponent may be a fraction: 9 to the power 0.5 is 3.
  EXPECT_DOUBLE_EQ(db.database->execAndGet("SELECT POWER(9, 0.5)").getDouble(), 3.0);
  EXPECT_TRUE(db.database->execAndGet("SELECT POWER(NULL, 2)").isNull());
}

TEST(SqliteDatabase, StaysClosedWhenTheFileOrStatementIsBad) {
  const auto dir = testing_support::MakeTempDir("sqlite");
  {
    std::ofstream corrupt(dir / "corrupt.db", std::ios::binary);
    // These bytes hold no SQLite header, so the file is refused as a database.
    corrupt << std::string(8192, '\x5a');
  }
  SqliteDatabase corrupt;
  EXPECT_NO_THROW(corrupt.Open(platform::ToWindowsPath(dir / "corrupt.db"), kCreate));
  EXPECT_FALSE(corrupt.IsOpen());

  SqliteDatabase bad_statement;
  // The file itself is fine here; the failing statement alone must leave the object closed.
  bad_statement.Open(platform::ToWindowsPath(dir / "ok.db"), "CREATE TABLE (");
  EXPECT_FALSE(bad_statement.IsOpen());

  // A folder where the file should be.
  std::filesystem::create_directories(dir / "folder.db");
  SqliteDatabase folder;
  folder.Open(platform::ToWindowsPath(dir / "folder.db"), kCreate);
  EXPECT_FALSE(folder.IsOpen());
}

}  // namespace
