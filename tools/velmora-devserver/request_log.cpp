// JSON-lines request log.
#include "tools/velmora-devserver/request_log.h"

#include <stdexcept>

namespace devserver {

// Opens the log once for appending and writes each entry as one whole line under a lock, so
// entries from parallel threads do not mix; with an empty path, writing does nothing.
RequestLog::RequestLog(const std::filesystem::path& file) {
  if (file.empty()) return;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  file_ = std::fopen(file.c_str(), "a");
  if (!file_) throw std::runtime_error("cannot open the request log " + file.string());
}

RequestLog::~RequestLog() {
  if (file_) std::fclose(file_);
}

void RequestLog::Write(const nlohmann::json& entry) {
  if (!file_) return;
  // Invalid UTF-8 in a header or body is replaced, since dump would otherwise throw.
  const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

}  // namespace devserver
