// Starting the client's peer program and reading its store.
#include "tests/src/report/support/report_peer.h"

#include <stdexcept>

#include <SQLiteCpp/SQLiteCpp.h>

#include "src/report/request_storage.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"
#include "tests/support/wait_until.h"

namespace testing_support {

// The whole job travels as one argument, which the peer parses back into JSON. The caller owns the
// returned process and has to wait for it or stop it.
platform::Process StartReportPeer(const nlohmann::json& job) {
  platform::SpawnRequest request;
  request.program = BuildDir() / "tests" / "report" / "report_client_peer";
  request.arguments = {job.dump()};
  auto process = platform::SpawnProcess(request).process;
  if (!process) throw std::runtime_error("cannot start " + request.program.string());
  return std::move(*process);
}

nlohmann::json WaitForJsonFile(const std::filesystem::path& file) {
  // Neither failure throws here: a file that never comes gives a JSON null, while a file that does
  // not parse gives a discarded value, so a caller can tell the two apart.
  if (!WaitUntil([&] { return std::filesystem::exists(file); })) return nullptr;
  return nlohmann::json::parse(ReadFileBytes(file), nullptr, false);
}

std::vector<StoredEvent> ReadEventStore(const std::filesystem::path& db_file) {
  std::vector<StoredEvent> rows;
  // Read-only mode does not create a missing database; opening one throws instead. The busy
  // timeout lets the read wait for a lock held by a client that is writing.
  SQLite::Database db(db_file.string(), SQLite::OPEN_READONLY, kStoreBusyTimeoutMs);
  if (!db.tableExists("pharil_events")) return rows;
  // The columns are read by position below, so the table's column order is part of the contract: a
  // column added before the last one would shift every field after it.
  SQLite::Statement select(db, "SELECT * FROM pharil_events ORDER BY id");
  while (select.executeStep()) {
    StoredEvent e;
    e.id = select.getColumn(0).getInt64();
    e.event_code = select.getColumn(1).getString();
    e.priority = select.getColumn(2).getInt();
    e.report_count = select.getColumn(3).getInt64();
    e.event_time = select.getColumn(4).getInt64();
    e.content = select.getColumn(5).getString();
    e.last_upload_failed_time = select.getColumn(6).getInt64();
    e.running = select.getColumn(7).getInt();
    rows.push_back(std::move(e));
  }
  return rows;
}

void ExecOnEventStore(const std::filesystem::path& db_file, const std::string& sql) {
  // Opened without the create flag, so a wrong path throws rather than leaving an empty database
  // behind.
  SQLite::Database db(db_file.string(), SQLite::OPEN_READWRITE, kStoreBusyTimeoutMs);
  db.exec(sql);
}

}  // namespace testing_support
