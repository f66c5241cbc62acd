// Forked helper processes for tests that need a second process (a peer, a holder to kill).
#pragma once

#include <sys/types.h>

#include <functional>

namespace testing_support {

// Runs `body` in a forked child, which exits with its result; returns the child's pid.
pid_t ForkChild(const std::function<int()>& body);
// Waits for the child; its exit code, or 128 + signal when a signal ended it.
int WaitChild(pid_t pid);

// A one-way pipe to hand a byte from one process to another (e.g. "I hold the lock now").
class Signal {
 public:
  Signal();
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void Notify();
  // Blocks until a byte comes; false on a read failure.
  bool Wait();

 private:
  int fds_[2];
};

}  // namespace testing_support
