// Log file writer: formats under one mutex, a single thread appends and flushes each line.
#include "foundation/logger.h"

#include <chrono>
#include <ctime>

#include "foundation/text_convert.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/never_destroyed.h"
#include "platform/win_path.h"

namespace {

constexpr std::string_view kRule = "=================================================================";
static_assert(kRule.size() == 65);

uint32_t CachedProcessId() {
  static const uint32_t pid = platform::CurrentProcessId();
  return pid;
}

}  // namespace

Logger& Logger::Instance() {
  // Never destroyed: detached threads may still log while the process exits.
  static platform::NeverDestroyed<Logger> logger;
  return *logger;
}

void Logger::Start(std::string_view name, std::ios::openmode mode) {
  std::call_once(start_once_, [&] {
    const std::u16string folder = platform::JoinWindowsPath(platform::TempPath(), u"Halvorn\\Velmora");
    // A file or a link in the folder's place goes; a link is not followed.
    const platform::EntryKind kind = platform::GetEntryKind(folder);
    if (kind != platform::EntryKind::kNone && kind != platform::EntryKind::kFolder) platform::DeleteTree(folder);
    if (!platform::IsFolder(folder)) platform::EnsureFolder(folder);
    const std::u16string path = platform::JoinWindowsPath(folder, Utf8ToWide(name) + u".log");
    {
      std::lock_guard lock(mutex_);
      log_file_path_ = path;
    }
    if (const auto host_file = platform::ToHostPath(path)) file_.open(*host_file, std::ios::out | std::ios::binary | mode);
    running_ = true;
    writer_ = std::thread([this] { WriterLoop(); });
    Write(fmt::format("\n\n{}\n{} log start", kRule, TimePrefix()));
  });
}

void Logger::LogFormatted(std::string_view format, const LogSite& site, uint32_t thread_id,
                          fmt::format_args args) {
  const uint32_t pid = CachedProcessId();
  try {
    std::lock_guard lock(mutex_);
    if (!running_.load()) return;  // Stop came first: nothing may follow the end banner
    std::string message;
    try {
      message = fmt::vformat(format, args);
    } catch (const fmt::format_error& e) {
      message = fmt::format("[bad log format \"{}\": {}]", format, e.what());
    }
    queue_.push_back(fmt::format("{}[{}.{}][{}]: {}", TimePrefix(), pid, thread_id, site.function, message));
    wake_up_.notify_one();
  } catch (...) {
    // Out of memory or a broken lock: the statement is lost, the caller goes on.
  }
}

void Logger::Write(std::string_view text) {
  if (!running_.load()) return;
  try {
    std::lock_guard lock(mutex_);
    if (running_.load()) QueueLocked(text);
  } catch (...) {
  }
}

void Logger::QueueLocked(std::string_view text) {
  std::string line;
  try {
    line = fmt::vformat(text, fmt::format_args());
  } catch (const fmt::format_error&) {
    line = std::string(text);  // a brace in a banner: keep the text as it stands
  }
  queue_.push_back(std::move(line));
  wake_up_.notify_one();
}

void Logger::Stop() {
  {
    // The end banner and the stop under one lock, so that no statement lands after the banner.
    std::lock_guard lock(mutex_);
    if (file_.is_open() && running_.load()) {
      try {
        QueueLocked(fmt::format("{} log end\n{}", TimePrefix(), kRule));
      } catch (...) {
      }
    }
    running_ = false;
  }
  if (writer_.joinable()) {
    wake_up_.notify_all();
    writer_.join();
  }
  if (file_.is_open()) file_.close();
}

std::string Logger::TimePrefix() {
  using namespace std::chrono;
  return TimePrefixAt(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100);
}

std::string Logger::TimePrefixAt(int64_t ticks) {
  const std::time_t seconds = static_cast<std::time_t>(ticks / 10'000'000);
  const int64_t millis = (ticks / 10'000) % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d %H:%M:%S", &local);
  return fmt::format("[{}.{:03}] ", text, millis);
}

std::u16string Logger::LogFilePath() const {
  std::lock_guard lock(mutex_);
  return log_file_path_;
}

void Logger::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_up_.wait(lock, [this] { return !queue_.empty() || !running_.load(); });
    while (!queue_.empty()) {
      file_ << queue_.front() << '\n';
      file_.flush();
      queue_.pop_front();
    }
    if (!running_.load()) break;
  }
}
