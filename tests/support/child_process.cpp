// Forked helper processes.
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {

// Forks helper processes, folds the way they end into one int, and passes single bytes between
// processes through a pipe.
pid_t ForkChild(const std::function<int()>& body) {
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = body();
    } catch (...) {
      rc = 99;
    }
    std::fflush(nullptr);
    ::_exit(rc);
  }
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

Signal::Signal() {
  if (::pipe(fds_) != 0) std::abort();
}

Signal::~Signal() {
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void Signal::Notify() {
  const char c = 1;
  (void)!::write(fds_[1], &c, 1);
}

bool Signal::Wait() {
  char c = 0;
  return ::read(fds_[0], &c, 1) == 1;
}

}  // namespace testing_support
