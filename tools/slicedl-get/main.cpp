// slicedl-get: downloads one URL to a file with the multi-slice downloader, resumable, with a
// progress bar on a terminal. For users, for benchmarks and for the crash/restart tests.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include <fmt/format.h>

#include "platform/win_path.h"
#include "slicedl/downloader.h"
#include "slicedl/file_util.h"
#include "slicedl/slice_manager.h"

namespace {

// Turns a command line into one run of the slice downloader and gives its result back as the exit
// status; wrong usage ends with 2. Unless resuming is asked for, an earlier partial download is
// dropped before the new one starts. The transfer runs behind a future that main polls, so a
// signal handler needs to do no more than set a flag, and the loop then asks the downloader to
// stop. If cutting the file into one slice per thread fails with the unknown error, the download
// is run a second time with automatic slicing.
void Usage() {
  std::fprintf(stderr,
               "usage: slicedl-get URL FILE [--threads N] [--hash TYPE:HEX] [--resume]\n"
               "                   [--ca-file PEM] [--flush-ms N] [--stall-seconds N] [--verbose]\n"
               "  TYPE is md5, crc32, sha1 or sha256. Without --resume an earlier partial\n"
               "  download of FILE is discarded first. A connection that receives nothing for\n"
               "  --stall-seconds (default: the deployment's stall bound, VELMORA_HTTP_STALL_TIMEOUT_MS,\n"
               "  else 30 s; 0: no bound) is ended and tried again. Exit status 0 on success, else\n"
               "  the result code.\n");
}

std::string HumanBytes(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  // The bound of 4 keeps the index on TiB, the last unit: 1536 prints as "1.5 KiB", while 2048 TiB
  // stays "2048.0 TiB".
  while (bytes >= 1024 && u < 4) {
    bytes /= 1024;
    ++u;
  }
  return fmt::format("{:.1f} {}", bytes, units[u]);
}

// The installer's stall rule: the deployment's stall bound, in whole seconds (at least one).
int DefaultStallSeconds() {
  const char* env = std::getenv("VELMORA_HTTP_STALL_TIMEOUT_MS");
  const long ms = env ? std::atol(env) : 0;
  // Rounded up, so 1500 ms gives 2 seconds and 1 ms gives 1 rather than 0, which would switch the
  // bound off. An unset, zero, negative or non-numeric variable gives 30.
  return ms > 0 ? static_cast<int>((ms + 999) / 1000) : 30;
}

// The type a signal handler may write to; volatile makes the polling loop read it afresh.
volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::string url, file, hash, ca_file;
  int threads = 8;
  // Negative means not given, which leaves the downloader's own interval in place and keeps 0
  // usable as a value.
  int flush_ms = -1;
  int stall_seconds = DefaultStallSeconds();
  bool resume = false, verbose = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the following argument and moves `i` past it, so the loop doesn't read it again as a
    // URL or file. An option at the very end prints the usage and exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--threads") {
      threads = std::atoi(value().c_str());
    } else if (a == "--hash") {
      hash = value();
    } else if (a == "--ca-file") {
      ca_file = value();
    } else if (a == "--flush-ms") {
      flush_ms = std::atoi(value().c_str());
    } else if (a == "--stall-seconds") {
      stall_seconds = std::atoi(value().c_str());
    } else if (a == "--resume") {
      resume = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (positional == 0) {
      url = a, ++positional;
    } else if (positional == 1) {
      file = a, ++positional;
    } else {
      Usage();
      return 2;
    }
  }
  if (positional != 2) {
    Usage();
    return 2;
  }
  // The environment supplies the certificate file when the option didn't.
  if (ca_file.empty())
    if (const char* env = std::getenv("VELMORA_CA_FILE")) ca_file = env;

  slicedl::HashType type = slicedl::MD5;
  std::string hex;
  if (!hash.empty()) {
    // "sha256:ab12" splits into the name "sha256" and the digits "ab12". Without a colon the name
    // stays empty, matches no known type and ends in the error below.
    const size_t colon = hash.find(':');
    const std::string name = colon == std::string::npos ? "" : hash.substr(0, colon);
    hex = colon == std::string::npos ? "" : hash.substr(colon + 1);
    if (name == "md5") type = slicedl::MD5;
    else if (name == "crc32") type = slicedl::CRC32;
    else if (name == "sha1") type = slicedl::SHA1;
    else if (name == "sha256") type = slicedl::SHA256;
    else {
      std::fprintf(stderr, "slicedl-get: unknown hash '%s'\n", hash.c_str());
      return 2;
    }
  }

  // The user names a host file; the downloader speaks Windows paths (the host's / is Z:).
  const std::u16string target = platform::ToWindowsPath(std::filesystem::absolute(file));
  // Done before the downloader is set up, since what remains of the earlier run would otherwise be
  // there to continue from. Any failure to discard is reported as another run holding the file.
  if (!resume && slicedl::SliceManager::discardUnfinished(slicedl::WideToUtf8(target)) != slicedl::SUCCESSED) {
    std::fprintf(stderr, "slicedl-get: %s is being downloaded by another run\n", file.c_str());
    return static_cast<int>(slicedl::ALREADY_DOWNLOADING);
  }

  slicedl::Downloader downloader;
  downloader.setThreadNumber(threads);
  downloader.setOptions([&](slicedl::Options& o) {
    o.hash_type = type;
    o.hash_value = hex;
    if (!ca_file.empty()) o.ca_file = slicedl::WideToUtf8(platform::ToWindowsPath(std::filesystem::absolute(ca_file)));
    if (flush_ms >= 0) o.flush_interval_ms = flush_ms;
    // A bound of 30 becomes a minimum speed of 1 held over 30 seconds, and 30000 ms for the file
    // information. With 0 or less, all three options stay as the downloader has them.
    if (stall_seconds > 0) {
      o.min_speed = 1;
      o.min_speed_duration = stall_seconds;
      o.file_info_timeout_ms = stall_seconds * 1000;
    }
    if (threads > 1) {
      // One slice per connection: the file is cut into as many ranges as threads.
      o.slice_policy = slicedl::FIXED_NUM;
      o.slice_policy_value = threads;
    }
    if (verbose) o.verbose_functor = [](const std::string& text) { std::fputs(text.c_str(), stderr); };
  });
  // Installed before the download starts, so an early Ctrl-C is remembered and acted on at the
  // first poll.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  const bool tty = ::isatty(STDERR_FILENO);
  const auto began = std::chrono::steady_clock::now();
  auto progress = [&](long long total, long long done) {
    // Without a terminal nothing is drawn, which keeps redraw characters out of log files.
    if (!tty) return;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double rate = secs > 0 ? done / secs : 0;
    if (total > 0) {
      const int width = 40;
      // Multiplied before dividing, as done / total alone would be 0 in integers until the end:
      // 512 of 2048 bytes gives 40 * 512 / 2048 = 10 marks and 30 dots. The caller has ruled out a
      // total of 0.
      const int filled = static_cast<int>(width * done / total);
      std::fprintf(stderr, "\r[%s%s] %5.1f%% %s/%s %s/s ", std::string(filled, '#').c_str(),
                   std::string(width - filled, '.').c_str(), 100.0 * done / total, HumanBytes(done).c_str(),
                   HumanBytes(total).c_str(), HumanBytes(rate).c_str());
    } else {
      std::fprintf(stderr, "\r%s %s/s ", HumanBytes(done).c_str(), HumanBytes(rate).c_str());
    }
  };
  // Starts one download and waits for its result, looking at the interrupt flag about every 100
  // ms. After a stop request it keeps waiting, because the result still arrives through the
  // future.
  auto run = [&] {
    auto future = downloader.start(url, target, nullptr, progress, [](long long) {});
    bool stopped = false;
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (g_interrupted && !stopped) {
        // Asked for once per run. `stopped` belongs to the run while the flag stays set, so an
        // interrupted first run also stops the retry at its first unfinished poll.
        downloader.stop();
        stopped = true;
      }
    return future.get();
  };
  slicedl::Result result = run();
  // With one thread no fixed slice count was set, so a retry would repeat the same request.
  if (result == slicedl::UNKNOWN_ERROR && threads > 1) {
    // A file of fewer bytes than threads cannot be cut that finely: fetch it in one piece.
    downloader.setOptions([](slicedl::Options& o) { o.slice_policy = slicedl::AUTO; });
    result = run();
  }
  // The bar is redrawn on one line with \r and leaves the cursor there; this keeps the message
  // below from running into it.
  if (tty) std::fputs("\n", stderr);
  if (result == slicedl::ALREADY_DOWNLOADING)
    std::fprintf(stderr, "slicedl-get: %s is being downloaded by another run\n", file.c_str());
  else if (result != slicedl::SUCCESSED)
    std::fprintf(stderr, "slicedl-get: %s (%d)\n", slicedl::ResultName(result), static_cast<int>(result));
  return static_cast<int>(result);
}
