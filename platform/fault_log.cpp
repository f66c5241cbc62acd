// The fault log: a descriptor kept open for the life of the process, and a civil-date
// conversion done by arithmetic, since localtime takes locks.
#include "platform/fault_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

// Keeps a log descriptor and the zone offset in atomics, so that a fault handler can write text
// and stamp it without taking locks. OpenFaultLog does the work unfit for a signal handler
// beforehand, localtime_r included; WriteFaultLog and FaultTimeNow only load what it stored. Until
// it has succeeded, writes are dropped and the time comes out as UTC.
std::atomic<int> g_fd{-1};
std::atomic<int64_t> g_utc_offset_s{0};

}  // namespace

bool OpenFaultLog(const std::filesystem::path& host_file) {
  const int fd = ::open(host_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local)) g_utc_offset_s = local.tm_gmtoff;
  const int old = g_fd.exchange(fd);
  if (old >= 0) ::close(old);
  return true;
}

void WriteFaultLog(const char* text, size_t size) {
  const int fd = g_fd.load();
  if (fd < 0) return;
  // The handler may have interrupted code that is about to read errno, so the value is put back
  // after the writes.
  const int saved_errno = errno;
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += n;
    size -= static_cast<size_t>(n);
  }
  errno = saved_errno;
}

FaultTime FaultTimeNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t seconds = static_cast<int64_t>(now.tv_sec) + g_utc_offset_s.load();
  // Rounds down also before 1970: -1 second gives day -1 and 86399 seconds in the day, 23:59:59.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t in_day = seconds - days * 86400;
  // Days since 1970-01-01 to a civil date (proleptic Gregorian, eras of 400 years).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March, which puts the leap day last: 1 January 1970 has day_of_year 306, so
  // mp is 10, month 1 and day 1.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  FaultTime t;
  t.day = static_cast<uint32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  t.hour = static_cast<uint32_t>(in_day / 3600);
  t.minute = static_cast<uint32_t>(in_day / 60 % 60);
  t.second = static_cast<uint32_t>(in_day % 60);
  t.millisecond = static_cast<uint32_t>(now.tv_nsec / 1'000'000);
  return t;
}

}  // namespace platform
