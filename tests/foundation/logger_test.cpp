// The log file as a run leaves it: place, banners, line format, and lines from many threads.
// The logger starts once per process, so each run happens in a forked child.
#include "foundation/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

const std::string kRule(65, '=');
// The trailing space belongs to the prefix, which makes it 21 characters: "[03-04 05:06:07.007] ".
// BodyOfRun cuts exactly that many before matching.
const std::regex kTime(R"(\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
// The groups are 1 time prefix, 2 process id, 3 thread id, 4 function name and 5 message. The dot
// does not match a line feed, so a message of several lines has to be split first.
const std::regex kLine(R"((\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )\[(\d+)\.(\d+)\]\[([^\]]*)\]: (.*))");

fs::path LogFolder() { return *platform::ToHostPath(platform::TempPath() + u"Halvorn\\Velmora"); }

// A file that cannot be opened reads as an empty string, which then fails the line count in
// BodyOfRun.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits at line feeds and keeps empty lines, which BodyOfRun needs for the two at the start of a
// run. "a\nb\n" gives "a" and "b" with start at 4, the text's size. "a\nb" gives only "a", and
// start 2 against size 3 fails the check below.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "the file ends inside a line";
  return lines;
}

// Runs one logger lifetime in a child process and returns its pid.
pid_t RunLoggerProcess(const std::function<void()>& body) {
  // The child gets a copy of a process in which the logger has not started, so the parent must not
  // start it itself. Everything the body captures is a copy too: the parent learns of the run only
  // through the log file and the exit status.
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // Leaves without static destructors or exit handlers, so the child does not run the rest of
    // the test program. The status is 0 even if an EXPECT failed in the child, so a check made
    // there has to exit with another code, as the 3 in the first test does.
    std::_Exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal fails the first half of this check, one that left with its own code
  // the second.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "logger child failed, status " << status;
  return pid;
}

// Append mode lets a second run under the same name add to the file instead of emptying it.
void StartLog(const char* name = "velmora_install") { Logger::Instance().Start(name, std::ios::app); }

// A function of its own, so that the function field of the line has a known name to compare with.
void NamedFunctionLogs() { VLOG("[cmd]: {}", "abc"); }

int t_local_counter() {
  thread_local int n = 0;
  return ++n;
}

// The lines between the banners of the one run in `text`.
std::vector<std::string> BodyOfRun(const std::string& text) {
  // A run is two empty lines, a rule, the start line, the messages, the end line and a rule. That
  // makes six lines around the messages, so a run that logged nothing gives an empty body.
  auto lines = SplitLines(text);
  EXPECT_GE(lines.size(), 6u);
  // EXPECT_GE does not leave the function, so this return protects the indexing below.
  if (lines.size() < 6) return {};
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], kRule);
  EXPECT_TRUE(lines[3].ends_with("  log start") && std::regex_match(lines[3].substr(0, 21), kTime)) << lines[3];
  EXPECT_TRUE(lines[lines.size() - 2].ends_with(" log end")) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), kRule);
  // Drops four lines in front and two behind: twelve lines in the file leave a body of six.
  return {lines.begin() + 4, lines.end() - 2};
}

TEST(Logger, WritesBannersAndLinesInTheTempFolder) {
  const pid_t pid = RunLoggerProcess([] {
    // Neither this message nor the one after Stop may reach the file. The body size checked in the
    // parent proves it, since an extra line would make it more than six.
    VLOG("before start {}", 1);
    StartLog();
    if (Logger::Instance().LogFilePath() != platform::TempPath() + u"Halvorn\\Velmora\\velmora_install.log")
      std::_Exit(3);
    NamedFunctionLogs();
    // One argument each of a negative int, the largest uint64_t, a string and a string_view.
    // Inside a lambda the function field reads "operator ()".
    [] { VLOG("in a lambda {} {} {} {}", -5, uint64_t{18446744073709551615u}, std::string("s"), std::string_view("v")); }();
    VLOG("two\nlines");
    // The argument does not fit its format, and the next call has one argument too few. Both must
    // end up as a line that quotes the format, with logging going on afterwards.
    VLOG("bad {:d}", "text");
    VLOG("missing {} {}", 1);
    Logger::Instance().Stop();
    VLOG("after stop");
    // A second Stop must write nothing. Another end banner would push the first one into the body
    // and make it two lines longer.
    Logger::Instance().Stop();
  });
  const fs::path file = LogFolder() / "velmora_install.log";
  ASSERT_TRUE(fs::is_regular_file(file));
  const auto body = BodyOfRun(ReadFile(file));
  // The message with a line feed stands as two lines of the file.
  ASSERT_EQ(body.size(), 6u);
  std::smatch m;
  std::vector<std::pair<std::string, std::string>> seen;  // function, message
  for (const auto& line : body) {
    // The second half of "two\nlines" has no prefix and would fail kLine. Skipping it shifts the
    // indexes: seen[3] is body[4].
    if (line == "lines") continue;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    EXPECT_EQ(m[2].str(), std::to_string(pid));
    EXPECT_EQ(m[3].str(), std::to_string(pid)) << "the main thread's id is the pid";
    seen.emplace_back(m[4].str(), m[5].str());
  }
  ASSERT_EQ(seen.size(), 5u);
  using Seen = std::pair<std::string, std::string>;
  EXPECT_EQ(seen[0], Seen("NamedFunctionLogs", "[cmd]: abc"));
  EXPECT_EQ(seen[1], Seen("operator ()", "in a lambda -5 18446744073709551615 s v"));
  EXPECT_EQ(seen[2].second, "two");
  EXPECT_EQ(body[3], "lines");
  EXPECT_THAT(seen[3].second, ::testing::StartsWith("[bad log format \"bad {:d}\""));
  EXPECT_THAT(seen[4].second, ::testing::StartsWith("[bad log format \"missing {} {}\""));
}

TEST(Logger, AppendsToAnExistingFileAndReplacesAFileInTheFolderPlace) {
  // A file where the folder belongs is removed and the folder made in its place.
  fs::create_directories(LogFolder().parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // child is forked. The parent folder had to be made first, as opening a stream creates no
  // folders.
  std::ofstream(LogFolder()) << "not a folder";
  RunLoggerProcess([] {
    StartLog("run");
    VLOG("first");
    Logger::Instance().Stop();
  });
  ASSERT_TRUE(fs::is_directory(LogFolder()));
  const std::string first = ReadFile(LogFolder() / "run.log");
  // A second child is needed because one process cannot start the logger twice.
  RunLoggerProcess([] {
    StartLog("run");
    VLOG("second");
    Logger::Instance().Stop();
  });
  const std::string both = ReadFile(LogFolder() / "run.log");
  // The first run's bytes must stand unchanged at the front. What follows them is then a complete
  // run with its own two empty lines and banners, which is why BodyOfRun can take it alone.
  ASSERT_TRUE(both.starts_with(first));
  const auto second = BodyOfRun(both.substr(first.size()));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].ends_with("]: second")) << second[0];
}

TEST(Logger, RunsOnWhenTheFileCannotBeOpened) {
  fs::create_directories(LogFolder() / "blocked.log");  // a folder where the file should be
  // The child has to get through Start, VLOG and Stop and exit with 0 although there is no file to
  // write to.
  RunLoggerProcess([] {
    StartLog("blocked");
    VLOG("lost {}", 1);
    Logger::Instance().Stop();
  });
  EXPECT_TRUE(fs::is_empty(LogFolder() / "blocked.log"));
}

// Each thread numbers its lines and adds its own id and 300 letters. A torn, mixed, lost or
// reordered line then fails one of the checks on the 16 * 400 = 6400 lines.
TEST(Logger, KeepsEveryLineOfManyThreadsWhole) {
  constexpr int kThreads = 16;
  constexpr int kLines = 400;
  const std::string payload(300, 'x');
  RunLoggerProcess([&] {
    StartLog("threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) VLOG("t{} n{} tid{} {}", t, i, platform::CurrentThreadId(), payload);
      });
    }
    // All threads end before Stop, so each of their lines must be in the file and the count can be
    // exact.
    for (auto& th : threads) th.join();
    Logger::Instance().Stop();
  });
  const auto body = BodyOfRun(ReadFile(LogFolder() / "threads.log"));
  ASSERT_EQ(body.size(), static_cast<size_t>(kThreads * kLines));
  const std::regex message(R"(t(\d+) n(\d+) tid(\d+) (x+))");
  std::map<int, int> next;  // per thread, the next line number expected: each thread's order holds
  std::smatch m, mm;
  for (const auto& line : body) {
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    const std::string text = m[5].str();
    ASSERT_TRUE(std::regex_match(text, mm, message)) << text;
    EXPECT_EQ(mm[3].str(), m[3].str()) << "thread id of the line";
    EXPECT_EQ(mm[4].length(), static_cast<long>(payload.size()));
    const int t = std::stoi(mm[1].str());
    EXPECT_EQ(std::stoi(mm[2].str()), next[t]++);
  }
  EXPECT_EQ(next.size(), static_cast<size_t>(kThreads));
}

// BodyOfRun wants the end banner as the last two lines, so a line written after it by a thread
// still running would fail there.
TEST(Logger, NothingFollowsTheEndBanner) {
  RunLoggerProcess([] {
    StartLog("stopping");
    std::atomic<bool> done{false};
    // Raised after VLOG returns, so the wait below counts finished calls and Stop comes in the
    // midst of steady logging.
    std::atomic<int> logged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        while (!done) {
          VLOG("busy {}", t_local_counter());
          ++logged;
        }
      });
    }
    while (logged < 2000) std::this_thread::yield();
    Logger::Instance().Stop();  // while the threads still log
    done = true;
    // The threads hold references to done and logged, so they must end before these locals do.
    for (auto& th : threads) th.join();
  });
  const auto body = BodyOfRun(ReadFile(LogFolder() / "stopping.log"));
  // A lower bound only, as the number of lines that get in before the banner depends on timing.
  EXPECT_GE(body.size(), 1000u);
  for (const auto& line : body) ASSERT_TRUE(std::regex_match(line, kLine)) << line;
}

TEST(Logger, TimePrefixHasFixedWidthFields) {
  const char* previous = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. Later the pointer is only
  // compared with null, which tells an unset TZ from an empty one.
  const std::string saved = previous ? previous : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take over the changed TZ. It is called again after the old value is back,
  // so later tests see local time as before.
  tzset();
  // 2026-03-04 05:06:07.007 UTC, in 100 ns ticks.
  EXPECT_EQ(Logger::TimePrefixAt(17726007670070000), "[03-04 05:06:07.007] ");
  // The fraction is .9999999 s, which is cut to .999. Rounding would give 1000 and break the width
  // of three digits.
  EXPECT_EQ(Logger::TimePrefixAt(17726007679999999), "[03-04 05:06:07.999] ");
  EXPECT_EQ(Logger::TimePrefixAt(0), "[01-01 00:00:00.000] ");
  if (previous) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_TRUE(std::regex_match(Logger::TimePrefix(), kTime));
}

}  // namespace
