// The reporting client's configuration record and the priority of an event.
#pragma once

#include <cstdint>
#include <string>

struct PharilConfig {
  std::string app_key;      // names the client's files and goes into every package header
  int32_t upload_type = 1;  // 1: the TCP uploader; any other value: the HTTP stub, which never sends
  std::string spare_text1;
  std::string spare_text2;
  std::string spare_text3;
  bool debug = false;       // debug mode: the debug app key and the client's own log
  std::string db_folder;    // UTF-8; empty: the default folder of the event store
  int32_t use_storage = 1;  // non-zero: keep events in the event store
  int32_t uninit_wait_ms = 1000;  // longest wait of the stop for queued and in-flight events
};

namespace Pharil {
// Stored with an event; parked events come back higher values first. The program passes 0.
enum RequestPriority : int32_t { kPriorityNormal = 0 };
}  // namespace Pharil
