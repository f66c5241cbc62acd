// The reporting client's second process for tests (report_client_peer; its jobs are described
// at the top of tests/src/report/report_client_peer.cpp), and the event store as a test reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace testing_support {

// Starts the peer with the job in this machine root; throws std::runtime_error when it cannot.
platform::Process StartReportPeer(const nlohmann::json& job);
// The JSON a peer wrote, once the file is there (null when it never comes).
nlohmann::json WaitForJsonFile(const std::filesystem::path& file);

struct StoredEvent {
  int64_t id = 0;
  std::string event_code;
  int32_t priority = 0;
  int64_t report_count = 0;
  int64_t event_time = 0;
  std::string content;
  int64_t last_upload_failed_time = 0;
  int32_t running = 0;
};

// Every row of the event store's table, in id order (none when the file has no table).
std::vector<StoredEvent> ReadEventStore(const std::filesystem::path& db_file);
// Runs one statement on the store from a connection of the test's own.
void ExecOnEventStore(const std::filesystem::path& db_file, const std::string& sql);

}  // namespace testing_support
