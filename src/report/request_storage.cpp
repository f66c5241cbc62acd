// The event store over SQLiteCpp: write-ahead journal, full synchronous writes, a POWER function
// for the back-off, bound parameters for everything that comes from an event.
#include "src/report/request_storage.h"

#include <sqlite3.h>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "foundation/text_convert.h"
#include "platform/create_directory.h"
#include "platform/named_mutex.h"
#include "platform/shell_folder.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "src/report/pharil_request.h"
#include "src/report/utils/log/log.h"

namespace {

// Keeps events in a SQLite table, with a running column that tells claimed rows (1) from waiting
// ones (0). Init opens the file, prepares the table and releases claims left by an earlier
// process; it must succeed before the row operations, which use the connection unchecked.
// LoadPendingRequests claims waiting rows and rebuilds their requests, StoreFailure saves a failed
// attempt, and DeleteRequest removes a row. The row operations take one mutex, and their SQLite
// exceptions are logged here rather than passed to the caller.
void SqlPower(sqlite3_context* context, int, sqlite3_value** values) {
  sqlite3_result_double(context, std::pow(sqlite3_value_double(values[0]), sqlite3_value_double(values[1])));
}

// The parameter map as the store keeps it: one compact object, keys in byte order, UTF-8 as it is
// (bytes that are not UTF-8 are kept as U+FFFD rather than failing the write).
std::string ContentOf(const PharilRequest& request) {
  return nlohmann::json(request.params).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The first-process marker: held until the process ends; the system lets go of it however the
// process ends.
void KeepForLife(std::unique_ptr<platform::NamedMutex> mutex) {
  static std::mutex guard;
  static auto* held = new std::vector<std::unique_ptr<platform::NamedMutex>>;  // never destroyed
  std::lock_guard lock(guard);
  held->push_back(std::move(mutex));
}

// One level of the default folder: made or already there; path-not-found and access-denied fail.
bool MakeLevel(const std::u16string& folder) {
  const uint32_t error = platform::CreateDirectory(folder);
  return error != platform::kErrorPathNotFound && error != platform::kErrorAccessDenied;
}

}  // namespace

RequestStorage::RequestStorage(std::shared_ptr<const ReportClock> clock) : clock_(std::move(clock)) {}

RequestStorage::~RequestStorage() = default;

std::string RequestStorage::GetDbFolder(const std::string& configured) {
  std::string folder = configured;
  if (folder.empty()) {
    std::u16string app_data;
    if (platform::ShellFolderPath(platform::kCsidlAppData | platform::kCsidlFlagCreate, &app_data) ==
        platform::kErrorSuccess) {
      const std::u16string halvorn = app_data + u"\\Halvorn";
      const std::u16string pharil = halvorn + u"\\pharil";
      // The parent must come first, because a directory call makes a single level. If either level
      // fails, the folder stays empty.
      if (MakeLevel(halvorn) && MakeLevel(pharil)) folder = WideToUtf8(pharil);
    }
  }
  // GetDbPath appends the file name directly, so "C:\Data" must become "C:\Data\". An empty folder
  // stays empty and leads to a bare file name.
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  return folder;
}

std::string RequestStorage::GetDbPath(const std::string& folder, const PharilConfig& config) {
  // The folder "C:\Data\" and the app key "abc" give "C:\Data\pl_abc_0e.db", so each app key has
  // its own store.
  return folder + "pl_" + config.app_key + "_" + "0e" + ".db";
}

// The wait in seconds is the square of report_count - 2, and must be exceeded: a count of 10 gives
// 8 * 8 = 64, so the row is due from the 65th second after its last failure. The current time is
// written into the text, so the clause has to be built anew for each query.
std::string RequestStorage::BuildBackoffClause() const {
  return " ( " + std::to_string(clock_->UnixSeconds()) +
         " - last_upload_failed_time )  >  POWER(  ( report_count - 3 + 1 ) ,  2  ) ";
}

bool RequestStorage::Init(const std::string& db_folder, const PharilConfig& config) {
  const std::string path = GetDbPath(GetDbFolder(db_folder), config);
  try {
    const auto host = platform::ToHostPath(Utf8ToWide(path));
    // A bare file name (no folder could be had) opens in the current directory.
    const std::string file = path.find('\\') == std::string::npos ? path : (host ? host->string() : path);
    // Creates the file when it is missing. The busy timeout lets a statement wait for another
    // process's lock instead of failing at once.
    db_ = std::make_shared<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kStoreBusyTimeoutMs);
  } catch (const SQLite::Exception& e) {
    PHARIL_LOG(Pharil::kLogError, "RequestStorage::Init") << "db init error:" << e.what() << ", path: " << path;
    return false;
  }
  // The table has to exist before the running marks in it can be reset.
  return CreateTableIfNotExist() && UpdateRequestState(config);
}

bool RequestStorage::CreateTableIfNotExist() {
  try {
    // Functions belong to the connection, not to the file, so this is needed at every opening. The
    // argument count of 2 is what lets SqlPower read two values without checking.
    db_->createFunction("POWER", 2, true, nullptr, &SqlPower, nullptr, nullptr, nullptr);
    // LoadPendingRequests reads the columns by position (0 is id, 5 is event_content), so their
    // order must not change. An existing table is left as it is: an edit to this definition does
    // not reach stores already on disk.
    db_->exec(
        "CREATE TABLE IF NOT EXISTS pharil_events(id INTEGER PRIMARY KEY AUTOINCREMENT,event_code TEXT,priority "
        "INTEGER,report_count INTEGER,event_time BIGINT,event_content BLOB,last_upload_failed_time INTEGER,running "
        "INTEGER)");
    // Tries the function now, so that a failed registration stops Init rather than a later load.
    db_->exec("SELECT POWER(2, 2)");
    db_->exec("PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;");
    return true;
  } catch (const SQLite::Exception& e) {
    PHARIL_LOG(Pharil::kLogError, "RequestStorage::CreateTableIfNotExist") << "db query error:" << e.what();
    return false;
  }
}

bool RequestStorage::UpdateRequestState(const PharilConfig& config) {
  // The name contains the app key, so only processes using the same key, and therefore the same
  // file name, see each other's marker.
  std::unique_ptr<platform::NamedMutex> marker =
      platform::NamedMutex::Create(u"TPharilClient_" + Utf8ToWide(config.app_key));
  const bool existed = marker && marker->already_existed();
  if (marker) {
    if (!existed) marker->Wait(0);  // created owned
    KeepForLife(std::move(marker));
  }
  // Another process may be sending the rows marked as running; resetting them would let an event
  // be sent twice.
  if (existed) return true;
  try {
    // Rows still marked by a process that ended in mid-send would never be loaded again, since the
    // load takes only running = 0. This also runs when the marker could not be created.
    db_->exec("UPDATE pharil_events SET running = 0");
    PHARIL_LOG(Pharil::kLogError, "RequestStorage::UpdateRequestState") << "update db state........";
    return true;
  } catch (const SQLite::Exception& e) {
    PHARIL_LOG(Pharil::kLogError, "RequestStorage::UpdateRequestState") << "db query error:" << e.what();
    return false;
  }
}

// With running = 1 the new row is hidden from LoadPendingRequests while the caller handles the
// event itself; with 0 it waits to be loaded.
bool RequestStorage::RecordRequest(const std::shared_ptr<PharilRequest>& request, int32_t running, int64_t* row_id) {
  std::lock_guard lock(mutex_);
  try {
    SQLite::Statement insert(*db_,
                             "INSERT INTO pharil_events (event_code, priority, report_count, event_time, "
                             "event_content, last_upload_failed_time, running) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, request->event_code);
    insert.bind(2, static_cast<int32_t>(request->priority));
    insert.bind(3, static_cast<int64_t>(request->report_count));
    insert.bind(4, static_cast<int64_t>(request->event_time));
    const std::string content = ContentOf(*request);
    insert.bind(5, content.data(), static_cast<int>(content.size()));
    // No failure yet. Measured from 0, any back-off has long passed.
    insert.bind(6, 0);
    insert.bind(7, running);
    insert.exec();
    // The row id is that of the connection's latest insert, so the mutex must stay held from the
    // insert to this query.
    SQLite::Statement rowid(*db_, "SELECT last_insert_rowid()");
    if (!rowid.executeStep()) return false;
    *row_id = rowid.getColumn(0).getInt64();
    return true;
  } catch (const SQLite::Exception& e) {
    PHARIL_LOG(Pharil::kLogError, "RequestStorage::RecordRequest") << "db query error:" << e.what();
    return false;
  }
}

bool RequestStorage::DeleteRequest(int64_t row_id) {
  std::lock_guard lock(mutex_);
  try {
    // exec returns the number of rows changed, so a row that is already gone gives false, just as
    // an error does.
    return db_->exec("DELETE FROM pharil_events WHERE id=" + std::to_string(row_id)) == 1;
  } catch (const SQLite::Exception& e) {
    PHARIL_LOG(Pharil::kLogError, "RequestStorage::DeleteRequest") << "db query error:" << e.what();
    return false;
  }
}

// Both forms save the content, the attempt count and the time of failure. Parking also clears the
// running mark, which hands the row back to the loader; otherwise the claim stays. True means that
// the statement ran, even if no row has this id.
bool RequestStorage::StoreFailure(const std::shared_ptr<PharilRequest>& request, bool park) {
  std::lock_guard lock(mutex_);
  try {
    const std::string id = std::to_string(request->row_id);
    const std::string sql =
        park ? "UPDATE pharil_events SET event_content = ?, report_count = ?, last_upload_failed_time = ?, running = ? "
               "WHERE id=" +
                   id
             : "UPDATE pharil_events SET event_content = ?, report_count = ?, last_upload_failed_time = ? WHERE id=" +
                   id;
    SQLite::Statement update(*db_, sql);
    const std::string content = ContentOf(*request);
    update.bind(1, content.data(), static_cast<int>(content.size()));
    update.bind(2, static_cast<int64_t>(request->report_count));
    update.bind(3, static_cast<int64_t>(clock_->UnixSeconds()));
    // Only the parking statement has a fourth placeholder; binding it in the other one would
    // throw.
    if (park) update.bind(4, 0);
    update.exec();
    return true;
  } catch (const SQLite::Exception& e) {
    PHARIL_LOG(Pharil::kLogError, park ? "RequestStorage::UpdateFailedRequest" : "RequestStorage::UpdateRequest")
        << "db query error:" << e.what();
    return false;
  }
}

bool RequestStorage::UpdateRequest(const std::shared_ptr<PharilRequest>& request) {
  return StoreFailure(request, false);
}

bool RequestStorage::UpdateFailedRequest(const std::shared_ptr<PharilRequest>& request) {
  return StoreFailure(request, true);
}

void RequestStorage::LoadPendingRequests(std::list<std::shared_ptr<PharilRequest>>* out) {
  // Below 10 attempts a row is due at every load; from 10 on the back-off decides. At most ten
  // rows are claimed at a time, higher priority first and then the oldest id. Ids are unique, so
  // the final sort on report_count never decides anything.
  const std::string query = "SELECT * FROM pharil_events WHERE running = 0 AND  ( report_count < 10 OR " +
                            BuildBackoffClause() +
                            " )  ORDER BY priority DESC  , id ASC  , report_count DESC  LIMIT 10";
  std::lock_guard lock(mutex_);
  bool committed = false;
  try {
    // The write lock is taken at the start: a read that turns into a write later could not wait
    // for another process's write and would fail.
    db_->exec("BEGIN IMMEDIATE TRANSACTION");
    SQLite::Statement select(*db_, query);
    SQLite::Statement mark(*db_, "UPDATE pharil_events SET running=1 WHERE id=?");
    SQLite::Statement drop(*db_, "DELETE FROM pharil_events WHERE id=?");
    while (select.executeStep()) {
      const int64_t row_id = select.getColumn(0).getInt64();
      const std::string event_code = select.getColumn(1).getString();
      std::map<std::string, std::string> params;
      bool readable = false;
      // With exceptions turned off, broken JSON gives a discarded value, which is not an object. A
      // parse exception would get past the handler below, which catches only SQLite's.
      const nlohmann::json content = nlohmann::json::parse(select.getColumn(5).getString(), nullptr, false);
      if (content.is_object()) {
        readable = true;
        for (const auto& [key, value] : content.items()) {
          // One value that is not text condemns the whole row: {"a":"1","b":2} is dropped, not
          // sent without "b".
          if (!value.is_string()) {
            readable = false;
            break;
          }
          params[key] = value.get<std::string>();
        }
      }
      if (!readable) {
        // Such a row can never be sent; left in place it would end every later load here.
        PHARIL_LOG(Pharil::kLogError, "RequestStorage::LoadPendingRequests") << "LoadPendingRequests json parse error";
        drop.bind(1, row_id);
        drop.exec();
        // SQLite refuses new bindings on a statement that has run until it is reset; the same
        // holds for the mark below.
        drop.reset();
        continue;
      }
      // The store keeps parameters, not frames, so the event is packed again here. If that fails
      // the payload is empty, and the next attempt counts as a failure.
      std::shared_ptr<PharilRequest> request = MakePharilRequest(event_code, params);
      request->row_id = row_id;
      request->priority = select.getColumn(2).getInt();
      // Carrying the stored count on keeps the back-off growing across restarts.
      request->report_count = select.getColumn(3).getInt();
      request->event_time = select.getColumn(4).getInt64();
      out->push_back(request);
      // Marked in the transaction that selected it, so no other process can claim the row in
      // between.
      mark.bind(1, row_id);
      mark.exec();
      mark.reset();
    }
    db_->exec("COMMIT TRANSACTION");
    committed = true;
  } catch (const SQLite::Exception& e) {
    PHARIL_LOG(Pharil::kLogError, "RequestStorage::LoadPendingRequests") << "LoadPendingRequests db error:" << e.what();
  }
  // Undoes the marks and lets go of the write lock. tryExec returns an error code instead of
  // throwing, which matters when BEGIN itself failed and there is no transaction to roll back.
  if (!committed) db_->tryExec("ROLLBACK TRANSACTION");
}
