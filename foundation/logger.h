// The program's log file: one process-wide Logger with a writer thread behind a queue.
// Every statement is VLOG("format {}", args...): the line carries time, pid, tid and function.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "platform/never_destroyed.h"
#include "platform/thread_ids.h"

// The call site of a log statement. Only the function name reaches the line: the bare name of
// the enclosing function, as __func__ gives it ("ParseCmd"), and "operator ()" inside a lambda.
struct LogSite {
  uint32_t line = 0;
  uint32_t column = 0;
  const char* file = "";
  const char* function = "";

  static LogSite Here(const char* func, std::source_location where = std::source_location::current()) {
    return LogSite{where.line(), where.column(), where.file_name(),
                   std::string_view(func) == "operator()" ? "operator ()" : func};
  }
};

class Logger {
 public:
  static Logger& Instance();

  // Opens "<temp>\Halvorn\Velmora\<name>.log", starts the writer and queues the start banner.
  // Runs once per process; later calls do nothing.
  void Start(std::string_view name, std::ios::openmode mode);

  // Formats and queues one line; never fails towards the caller (a bad format is logged as such).
  template <typename... Args>
  void Log(std::string_view format, const LogSite& site, uint32_t thread_id, const Args&... args) {
    if (!running_.load()) return;
    LogFormatted(format, site, thread_id, fmt::make_format_args(args...));
  }

  // Queues a finished text with no prefix (the banners). It goes through the formatter with
  // no arguments, so it must hold no braces.
  void Write(std::string_view text);

  // Queues the end banner, stops and joins the writer, closes the file.
  void Stop();

  // "[MM-DD hh:mm:ss.mmm] " in local time, now or at the given 100 ns ticks since 1970.
  static std::string TimePrefix();
  static std::string TimePrefixAt(int64_t ticks);

  // The log file's Windows path; empty until Start.
  std::u16string LogFilePath() const;

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  friend class platform::NeverDestroyed<Logger>;
  Logger() = default;
  ~Logger() = default;

  void LogFormatted(std::string_view format, const LogSite& site, uint32_t thread_id, fmt::format_args args);
  void QueueLocked(std::string_view text);  // mutex_ held
  void WriterLoop();

  std::u16string log_file_path_;
  std::ofstream file_;
  std::atomic<bool> running_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_up_;
  std::thread writer_;
  std::once_flag start_once_;
  std::deque<std::string> queue_;
};

// A pending log statement: the format, the calling thread and the site, called with the arguments.
struct LogCall {
  std::string_view format;
  uint32_t thread_id;
  LogSite site;

  template <typename... Args>
  void operator()(const Args&... args) const {
    Logger::Instance().Log(format, site, thread_id, args...);
  }
};

// VLOG("[cmd]: {}", text): the one way the program writes to its log.
#define VLOG(format_text, ...) \
  (LogCall{format_text, ::platform::CurrentThreadId(), LogSite::Here(__func__)}(__VA_ARGS__))
