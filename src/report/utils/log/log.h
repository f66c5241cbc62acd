// The reporting client's own diagnostic log, "pharil_report.log" beside the program file: written
// in debug mode only, formatted by one writer thread, moved to ".bak" once it passes 8 MiB.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/thread_ids.h"

namespace Pharil {

inline constexpr int32_t kLogStart = 0;  // only the first record after the logger starts
inline constexpr int32_t kLogInfo = 1;
inline constexpr int32_t kLogWarn = 2;
inline constexpr int32_t kLogError = 3;

inline constexpr int64_t kLogRotateBytes = 8 * 1024 * 1024;

struct LogRecord {
  int32_t level = kLogInfo;
  std::string file;      // source file, at most 259 characters
  std::string function;  // at most 259 characters
  int32_t line = 0;
  uint32_t thread_id = 0;
  std::u16string message;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;  // local time
};

class Logger {
 public:
  // The singleton; the first call starts the writer thread and queues the "Start..." record.
  static Logger& GetInstance();

  // Switches the log off for the rest of the process (debug mode off).
  static void SwitchOff();
  // Neither switched off nor stopped by the teardown at process exit.
  static bool Enabled();

  void Push(int32_t level, std::string_view file, std::string_view function, int32_t line, uint32_t thread_id,
            std::u16string message);

  // The log file, a Windows path.
  const std::u16string& path() const { return path_; }

  // One line as the writer puts it into the file, without its line end.
  static std::string FormatRecord(const LogRecord& record);

  // The teardown at process exit: stop the writer and wait (boundedly) for its last line.
  static void Shutdown();

 private:
  Logger();
  void Start();
  void Run();

  std::u16string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  bool writer_done_ = false;
  std::deque<LogRecord> queue_;
};

// One statement: pieces are appended with << and the record is queued when the statement ends.
// Nothing is built while the log is off or stopped.
class LogStatement {
 public:
  LogStatement(int32_t level, const char* file, const char* function, int32_t line, uint32_t thread_id);
  ~LogStatement();
  LogStatement(const LogStatement&) = delete;
  LogStatement& operator=(const LogStatement&) = delete;

  LogStatement& operator<<(const char* utf8);
  LogStatement& operator<<(const std::string& utf8);

 private:
  bool enabled_;
  int32_t level_;
  const char* file_;
  const char* function_;
  int32_t line_;
  uint32_t thread_id_;
  std::u16string message_;
};

}  // namespace Pharil

// PHARIL_LOG(Pharil::kLogInfo, "PharilClient::InitSDK") << "text" << std::string(...);
#define PHARIL_LOG(level, function) \
  ::Pharil::LogStatement((level), __FILE__, (function), __LINE__, ::platform::CurrentThreadId())
