// "install_states.db": one row per package, holding the notice's compact JSON.
#include "src/common/data/install_state_store.h"

#include <gtest/gtest.h>

#include <map>

#include <SQLiteCpp/Statement.h>

#include "foundation/path_manager.h"
#include "platform/win_path.h"
#include "src/common/data/json_text.h"

namespace {

// The tests save notices through SaveInstallState, opening the store anew for each write, and read
// the table back with Rows. Since nothing is carried over in a shared handle, what Rows finds must
// have reached the file. The stored text is compared with CompactJson of the same notice.
std::map<std::string, std::string> Rows() {
  const SqliteDatabase db = OpenInstallStatesDb();
  std::map<std::string, std::string> rows;
  SQLite::Statement query(*db.database, "SELECT package_name, install_state FROM install_states");
  while (query.executeStep()) rows[query.getColumn(0).getString()] = query.getColumn(1).getString();
  return rows;
}

// Fields other than these two keep their defaults, so the same call builds both the notice to save
// and the expected text.
PackageInstallState Notice(const std::string& pkgname, const std::string& status) {
  PackageInstallState notice;
  notice.pkgname = pkgname;
  notice.status = status;
  return notice;
}

TEST(InstallStateStore, CreatesTheFolderAndKeepsOneRowPerPackage) {
  PathManager::Instance().Init(u"Velmora");
  const auto db_file = platform::ToHostPath(LocalDatabaseFile(u"install_states.db"));
  // Removes the folder along with the file, so the first save has to create both.
  std::filesystem::remove_all(db_file->parent_path());

  EXPECT_TRUE(SaveInstallState(OpenInstallStatesDb(), Notice("a", "paused")));
  EXPECT_TRUE(std::filesystem::is_regular_file(*db_file));
  EXPECT_TRUE(SaveInstallState(OpenInstallStatesDb(), Notice("a", "Installed")));
  EXPECT_TRUE(SaveInstallState(OpenInstallStatesDb(), Notice("b", "paused")));
  EXPECT_TRUE(SaveInstallState(OpenInstallStatesDb(), Notice("", "paused")));
  EXPECT_TRUE(SaveInstallState(OpenInstallStatesDb(), Notice("", "Installed")));

  const auto rows = Rows();
  // Five writes for the packages "a", "b" and "" leave three rows. The empty name is a key like
  // the others, and its later "Installed" replaces "paused".
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.at("a"), CompactJson(Notice("a", "Installed")));
  EXPECT_EQ(rows.at("b"), CompactJson(Notice("b", "paused")));
  EXPECT_EQ(rows.at(""), CompactJson(Notice("", "Installed")));
}

TEST(InstallStateStore, AClosedStoreRefusesTheWrite) {
  // A SqliteDatabase that was never opened makes the save return false.
  EXPECT_FALSE(SaveInstallState(SqliteDatabase{}, Notice("a", "paused")));
}

}  // namespace
