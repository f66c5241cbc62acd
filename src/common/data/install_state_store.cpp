// The "install_states" table.
#include "src/common/data/install_state_store.h"

#include <exception>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "src/common/data/json_text.h"

namespace {

// Opens the table and writes one JSON row per package. The row holds the state exactly as passed
// in, so a caller that wants the canonical status must run CanonicalizeInstallState first.
constexpr char kCreateStatement[] =
    "CREATE TABLE IF NOT EXISTS install_states(id INTEGER PRIMARY KEY AUTOINCREMENT,package_name varchar(256) "
    "unique,install_state TEXT)";

}  // namespace

SqliteDatabase OpenInstallStatesDb() {
  SqliteDatabase database;
  database.Open(LocalDatabaseFile(u"install_states.db"), kCreateStatement);
  return database;
}

bool SaveInstallState(const SqliteDatabase& database, const PackageInstallState& state) {
  if (!database.IsOpen()) return false;
  try {
    // The unique package_name lets REPLACE overwrite the previous state, so no history builds up.
    SQLite::Statement statement(*database.database,
                                "REPLACE INTO install_states (package_name,install_state) VALUES (?,?)");
    statement.bind(1, state.pkgname);
    // The state converts to JSON through its to_json, so unset optional fields are absent from the
    // text.
    statement.bind(2, CompactJson(state));
    statement.exec();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
