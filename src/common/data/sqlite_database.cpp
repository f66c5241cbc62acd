// Opening the local stores' SQLite files.
#include "src/common/data/sqlite_database.h"

#include <sqlite3.h>

#include <cmath>
#include <exception>

#include "foundation/path_manager.h"
#include "platform/file_system.h"
#include "platform/win_path.h"

namespace {

// Opens a store file, prepares its table and journal settings, and publishes the connection only
// once every step has succeeded.
constexpr char kPragmas[] = "PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;";

// POWER(x, y): other processes of the product use it in their queries on the same files.
void PowerFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // A null operand gives null, as SQL arithmetic does; otherwise POWER(2, 3) gives 8.0.
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
      sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_double(context, std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

}  // namespace

void SqliteDatabase::Open(std::u16string_view path, const std::string& create_statement) {
  database.reset();
  try {
    const auto host = platform::ToHostPath(path);
    if (!host) return;
    // SQLite can create the file but not its parent folders, so they must exist first.
    platform::EnsureFolder(platform::ToWindowsPath(host->parent_path()));

    // With a time-out of 0, a lock held by another process fails the step at once instead of
    // waiting.
    auto db = std::make_shared<SQLite::Database>(host->string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                 /*busy time-out*/ 0);
    db->createFunction("POWER", 2, true, nullptr, &PowerFunction);
    db->exec(create_statement);
    db->exec(kPragmas);
    // Until this move the connection is held only locally, so an exception above closes it and
    // leaves the store closed.
    database = std::move(db);
  } catch (...) {
    database.reset();
  }
}

std::u16string LocalDatabaseFile(std::u16string_view file_name) {
  return platform::JoinWindowsPath(PathManager::Instance().GetAppDataFolder(AppDataDir::kDb), file_name);
}
