// The request log: one JSON object a line, written when the answer is over, flushed at once so
// that tests can read it while the server runs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

namespace devserver {

class RequestLog {
 public:
  // No file: entries go nowhere.
  explicit RequestLog(const std::filesystem::path& file);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void Write(const nlohmann::json& entry);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace devserver
