// A program that crashes dies by its signal, as it would without the handler, and leaves exactly
// one crash line in the log, also when its stack has overflowed.
#include "diagnosis/crash_handler.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <regex>
#include <sstream>

#include "tests/support/log_file.h"
#include "tests/support/test_root.h"

// Starts the crash child once for each kind of crash, waits for it to die and looks up its line in
// the log. Parent and children write to the same log file, so a child's line is found by its
// process id. The children get this process's environment through environ.
extern char** environ;

namespace {

// One way to crash: the child's argument, the signal that must end it, and the exception code the
// log must show in decimal.
struct CrashCase {
  const char* how;
  int signal;
  uint32_t code;
};

TEST(CrashHandler, ACrashingProgramDiesByItsSignalWithOneCrashLine) {
  testing_support::StartInstallerLog();  // the same log file as the children's
  const std::string program = (testing_support::BuildDir() / "bin" / "velmora_crash_child").string();
  const std::string mapped = (testing_support::MakeTempDir("bus") / "mapped").string();
  const CrashCase cases[] = {
      {"null-write", SIGSEGV, 3221225477u},   {"stack-overflow", SIGSEGV, 3221225477u},
      {"bus-error", SIGBUS, 3221225478u},     {"illegal-instruction", SIGILL, 3221225501u},
      {"divide-by-zero", SIGFPE, 3221225620u}, {"abort", SIGABRT, 3221226505u},
  };
  for (const CrashCase& c : cases) {
    // posix_spawn wants non-const pointers and a null at the end. The third argument matters to
    // "bus-error" alone, which maps that file.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(c.how), const_cast<char*>(mapped.c_str()),
                    nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // Waiting first makes sure the child has finished writing before the log is read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An exit status of 2 means the child could not set up its case, 3 that it survived the crash.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.how << " exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.how;

    const std::string log = testing_support::LogText();
    std::istringstream lines(log);
    std::vector<std::string> crash_lines;
    for (std::string line; std::getline(lines, line);)
      if (line.find("Crash!!!") != std::string::npos && line.find("] [" + std::to_string(pid) + ".") != std::string::npos)
        crash_lines.push_back(line);
    ASSERT_EQ(crash_lines.size(), 1u) << c.how << "\n" << log;
    // regex_match must cover the whole line, so extra text after the address fails too. The
    // address itself varies and is checked for its form only.
    const std::regex format(R"(\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[)" + std::to_string(pid) +
                            R"(\.\d+\]\[ExceptionHandler\]: Crash!!!, exception code: )" + std::to_string(c.code) +
                            R"(, exception address: 0x[0-9a-f]+)");
    EXPECT_TRUE(std::regex_match(crash_lines[0], format)) << c.how << ": " << crash_lines[0];
  }
}

}  // namespace
