// The reporting client's log: statements queue records, one detached writer thread formats them
// into the file, rotates it past 8 MiB and writes the closing line at process exit.
#include "src/report/utils/log/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/module_path.h"
#include "platform/win_path.h"
#include "src/report/utils/pharilutils.h"

namespace Pharil {
namespace {

constexpr size_t kMaxNameChars = 259;
constexpr size_t kMaxBracketChars = 511;
// Process exit waits no longer than this for the writer, even if a file write hangs.
constexpr auto kTeardownWait = std::chrono::seconds(5);

std::atomic<bool> g_off{false};
std::atomic<bool> g_stopped{false};
// Lets Shutdown see whether a logger exists without creating one; it is set only after Start has
// returned.
std::atomic<Logger*> g_instance{nullptr};

// The teardown runs with the other static destructors at process exit.
struct Teardown {
  ~Teardown() { Logger::Shutdown(); }
} g_teardown;

// Splits the time into whole seconds for the calendar fields and the remainder for milliseconds:
// 12345 ms gives 12 s and 345 ms. The tm fields count years from 1900 and months from 0, hence the
// two corrections.
void SetLocalTime(LogRecord& record, std::chrono::system_clock::time_point now) {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  record.year = local.tm_year + 1900;
  record.month = local.tm_mon + 1;
  record.day = local.tm_mday;
  record.hour = local.tm_hour;
  record.minute = local.tm_min;
  record.second = local.tm_sec;
  record.millisecond = static_cast<int>(ms % 1000);
}

std::string FormatLogTime(const LogRecord& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", r.year, r.month, r.day, r.hour, r.minute,
                r.second, r.millisecond);
  return text;
}

const char* LevelName(int32_t level) {
  switch (level) {
    case kLogWarn: return "Warn";
    case kLogError: return "Error";
    // kLogStart has no name of its own and comes out as "Info".
    default: return "Info";
  }
}

std::string Cut(std::string_view text, size_t max) { return std::string(text.substr(0, max)); }

// The compiler's file path in the Windows form the line expects (backslashes).
std::string WindowsSourcePath(std::string_view file) {
  std::string out = Cut(file, kMaxNameChars);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// Keeps a single backup: the older one is removed before the rename. Errors land in ec instead of
// being thrown, since an exception leaving the writer thread would end the process. Both callers
// close the file first.
void Rotate(const std::filesystem::path& log) {
  std::error_code ec;
  if (!std::filesystem::exists(log, ec)) return;
  const std::filesystem::path backup = log.string() + ".bak";
  std::filesystem::remove(backup, ec);
  std::filesystem::rename(log, backup, ec);
}

int64_t FileSize(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A size that cannot be read becomes -1, which is below the limit, so the caller does not
  // rotate.
  return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace

Logger::Logger() = default;

Logger& Logger::GetInstance() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto* logger = new Logger();  // never freed: a late statement must not meet a dead logger
    logger->Start();
    g_instance.store(logger);
  });
  return *g_instance.load();
}

void Logger::SwitchOff() { g_off.store(true); }

// Nothing sets either flag back, so once this is false it stays false for the process.
bool Logger::Enabled() { return !g_off.load() && !g_stopped.load(); }

void Logger::Start() {
  if (const auto exe = platform::OwnExecutablePath()) {
    std::u16string program = platform::ToWindowsPath(*exe);
    const size_t slash = program.rfind(u'\\');
    // "C:\app\setup.exe" gives "C:\app\pharil_report.log". The path must be complete before the
    // thread below starts, because Run reads it without a lock.
    path_ = (slash == std::u16string::npos ? std::u16string() : program.substr(0, slash)) + u"\\pharil_report.log";
  }
  // Nobody joins this thread. Shutdown waits for writer_done_ instead, and the logger is never
  // freed, so the captured pointer stays valid.
  std::thread([this] { Run(); }).detach();
  Push(kLogStart, __FILE__, "Pharil::Logger::Start", __LINE__, platform::CurrentThreadId(), u"Start...");
}

// The time is taken on the calling thread, so a line shows when the statement ended, not when it
// was written. The record is built before the lock is taken to keep the lock short; two threads
// may therefore queue records slightly out of time order.
void Logger::Push(int32_t level, std::string_view file, std::string_view function, int32_t line, uint32_t thread_id,
                  std::u16string message) {
  LogRecord record;
  record.level = level;
  record.file = WindowsSourcePath(file);
  record.function = Cut(function, kMaxNameChars);
  record.line = line;
  record.thread_id = thread_id;
  record.message = std::move(message);
  SetLocalTime(record, std::chrono::system_clock::now());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(record));
  }
  wake_.notify_one();
}

std::string Logger::FormatRecord(const LogRecord& record) {
  const size_t slash = record.file.rfind('\\');
  const std::string file = slash == std::string::npos ? record.file : record.file.substr(slash + 1);
  char bracket[kMaxBracketChars + 1];
  // Gives for example " [tid=7][Warn][b.cpp:Run@:12] ". snprintf cuts this part at 511 bytes when
  // the names are long; the message is appended separately and is not cut.
  std::snprintf(bracket, sizeof bracket, " [tid=%d][%s][%s:%s@:%d] ", static_cast<int>(record.thread_id),
                LevelName(record.level), file.c_str(), record.function.c_str(), record.line);
  return FormatLogTime(record) + bracket + utils::WideToUtf8(record.message);
}

void Logger::Run() {
  const std::optional<std::filesystem::path> host = platform::ToHostPath(path_);
  // Append mode keeps the lines of earlier runs. When the file cannot be opened the loop still
  // runs and empties the queue, so records do not pile up in memory.
  std::FILE* file = host ? std::fopen(host->c_str(), "ab") : nullptr;
  const auto write_batch = [&file](const std::deque<LogRecord>& batch) {
    for (const LogRecord& record : batch) {
      if (!file) continue;
      const std::string line = FormatRecord(record) + "\r\n";
      std::fwrite(line.data(), 1, line.size(), file);
      // Flushing after each line hands it to the system at once, so the lines before a crash of
      // the process are not lost in the stdio buffer.
      std::fflush(file);
    }
  };
  while (true) {
    std::deque<LogRecord> batch;
    bool stopped = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (queue_.empty() && !g_stopped.load()) wake_.wait_for(lock, std::chrono::seconds(1));
      // Takes the whole queue in one swap, so formatting and file writes happen without the lock
      // and do not hold up threads that log. The one-second limit on the wait makes the loop look
      // at the stop flag even without a wake-up.
      batch.swap(queue_);
    }
    write_batch(batch);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped = g_stopped.load();
      // What was queued before the stop is still written: only later statements are dropped.
      if (stopped) {
        // These records are already in the file. Emptying the batch first means the swap brings in
        // only the new ones and leaves the queue empty.
        batch.clear();
        batch.swap(queue_);
      }
    }
    if (stopped) {
      write_batch(batch);
      break;
    }
    // Checked after a whole batch, so the file can pass the limit by that batch. A file of exactly
    // 8388608 bytes is not rotated yet.
    if (file && std::ftell(file) > kLogRotateBytes) {
      std::fclose(file);
      Rotate(*host);
      // Starts an empty file; if the rename failed, this truncates the old log. If the open fails,
      // later records are dropped.
      file = std::fopen(host->c_str(), "wb");
    }
  }
  if (file) {
    LogRecord now;
    SetLocalTime(now, std::chrono::system_clock::now());
    const std::string line = FormatLogTime(now) + " End...\r\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    // The last batch and the closing line were written after the last check in the loop, so the
    // size is checked once more, now on the closed file. An open file implies that host has a
    // value.
    if (FileSize(*host) > kLogRotateBytes) Rotate(*host);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();  // records that came after the last batch are dropped unwritten
  // Set under the mutex that Shutdown's wait uses, so the wake-up below cannot be missed.
  writer_done_ = true;
  finished_.notify_all();
}

void Logger::Shutdown() {
  Logger* logger = g_instance.load();
  if (!logger) {
    // No logger was ever published. The flag turns Enabled false, so later statements do not start
    // one during exit.
    g_stopped.store(true);
    return;
  }
  std::unique_lock<std::mutex> lock(logger->mutex_);
  // Set while holding the mutex: the writer tests the flag under the same lock, so it cannot fall
  // asleep between its test and the notification. The wait below releases the lock and lets the
  // writer finish.
  g_stopped.store(true);
  logger->wake_.notify_all();
  logger->finished_.wait_for(lock, kTeardownWait, [logger] { return logger->writer_done_; });
}

LogStatement::LogStatement(int32_t level, const char* file, const char* function, int32_t line, uint32_t thread_id)
    : enabled_(Logger::Enabled()), level_(level), file_(file), function_(function), line_(line), thread_id_(thread_id) {
  if (enabled_) message_.reserve(512);
}

LogStatement::~LogStatement() {
  // Checked again because the log may have been switched off or stopped since the statement began;
  // the text gathered so far is then discarded.
  if (!enabled_ || !Logger::Enabled()) return;
  // A null name becomes an empty text, since a string_view must not be built from a null pointer.
  Logger::GetInstance().Push(level_, file_ ? file_ : "", function_ ? function_ : "", line_, thread_id_,
                             std::move(message_));
}

LogStatement& LogStatement::operator<<(const char* utf8) {
  if (enabled_ && utf8 && Logger::Enabled()) message_ += utils::Utf8ToWide(utf8, -1);
  return *this;
}

LogStatement& LogStatement::operator<<(const std::string& utf8) {
  if (enabled_ && Logger::Enabled()) message_ += utils::Utf8ToWide(utf8);
  return *this;
}

}  // namespace Pharil
