// The event store: every report event the client has accepted, in a local SQLite database, until
// the report host has confirmed it, so events outlive failed uploads and restarts. Parked events
// come back by a retry back-off written into the reload query. Reporting threads insert, the
// transport thread does the rest; one connection, one operation at a time.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "src/report/pharil_config.h"
#include "src/report/report_clock.h"

namespace SQLite {
class Database;
}
class PharilRequest;

// How long a writer waits for another process's write lock on the same database.
inline constexpr int kStoreBusyTimeoutMs = 10000;

class RequestStorage {
 public:
  explicit RequestStorage(std::shared_ptr<const ReportClock> clock = SystemReportClock());
  ~RequestStorage();

  // Opens the database (created when missing) and its table; the first process of an app key
  // makes its events loadable again. False on any database error (logged).
  bool Init(const std::string& db_folder, const PharilConfig& config);
  // Inserts the event with the running flag; its row id goes to *row_id.
  bool RecordRequest(const std::shared_ptr<PharilRequest>& request, int32_t running, int64_t* row_id);
  // True when exactly one row went.
  bool DeleteRequest(int64_t row_id);
  // A failed attempt: new content and count, the failure stamped; still running.
  bool UpdateRequest(const std::shared_ptr<PharilRequest>& request);
  // The same, and parked (running 0) for a later reload.
  bool UpdateFailedRequest(const std::shared_ptr<PharilRequest>& request);
  // Appends up to 10 due parked events (higher priority first, then older) and marks them
  // running. A row whose content is not an object of texts is logged and removed.
  void LoadPendingRequests(std::list<std::shared_ptr<PharilRequest>>* out);

  // The folder: the configured one, else "<application data>\Halvorn\pharil\" (made when
  // missing); a trailing backslash added. Empty when neither can be had.
  static std::string GetDbFolder(const std::string& configured);
  // The folder joined with "pl_<app key>_0e.db".
  static std::string GetDbPath(const std::string& folder, const PharilConfig& config);
  // The back-off condition of the reload: seconds since the last failure above (count - 2)^2.
  std::string BuildBackoffClause() const;

 private:
  bool CreateTableIfNotExist();
  bool UpdateRequestState(const PharilConfig& config);
  bool StoreFailure(const std::shared_ptr<PharilRequest>& request, bool park);

  std::shared_ptr<SQLite::Database> db_;
  std::shared_ptr<const ReportClock> clock_;
  std::mutex mutex_;  // an operation and the row id it reads back stay together
};
