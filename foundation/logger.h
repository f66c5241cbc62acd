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

#include "platform/thread_ids.h"

// The call site of a log statement. Only the function name reaches the line.
struct LogSite {
  uint32_t line = 0;
  uint32_t column = 0;
  const char* file = "";
  const char* function = "";

  // A lambda's body is named "operator()" by the compiler; the log shows "operator ()".
  static constexpr const char* BareName(const char* func) {
    return std::string_view(func) == "operator()" ? "operator ()" : func;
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

  // "[MM-DD hh:mm:ss.mmm] " in local time.
  static std::string TimePrefix();

  // The log file's Windows path; empty until Start.
  std::u16string LogFilePath() const;

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  Logger() = default;
  ~Logger() = default;

  void LogFormatted(std::string_view format, const LogSite& site, uint32_t thread_id, fmt::format_args args);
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

#define VELMORA_LOG_SITE()                                                                               \
  (LogSite{std::source_location::current().line(), std::source_location::current().column(),            \
           std::source_location::current().file_name(), LogSite::BareName(__func__)})

// VLOG("[cmd]: {}", text): the one way the program writes to its log.
#define VLOG(format_text, ...) \
  (LogCall{format_text, ::platform::CurrentThreadId(), VELMORA_LOG_SITE()}(__VA_ARGS__))
