// The single-instance mutex across processes, namespaces and a holder that dies.
#include "foundation/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/test_root.h"

namespace {

// The answer of IsInstanceRunning in a fresh child process.
bool RunningSeenByChild(const std::string& name, bool global) {
  // The child process makes its own claim and returns the answer as its exit status. _exit ends it
  // at once, without running the exit handlers or flushing the stdio buffers inherited from the
  // test.
  const pid_t pid = fork();
  if (pid == 0) _exit(IsInstanceRunning(name, global) ? 1 : 0);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that crashed also reads as "not running", since only a normal exit with status 1
  // counts.
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(SingleInstance, HolderExcludesOthersOfItsNamespaceOnly) {
  testing_support::ScopedMachineRoot root;
  EXPECT_FALSE(RunningSeenByChild("VelmoraInstaller.exe", true));  // the child held it, then died
  // The call asks and claims in one step: false means that this process holds the mutex from now
  // on.
  EXPECT_FALSE(IsInstanceRunning("VelmoraInstaller.exe", true));
  EXPECT_TRUE(IsInstanceRunning("VelmoraInstaller.exe", true));  // a second claim in the holder
  EXPECT_TRUE(RunningSeenByChild("VelmoraInstaller.exe", true));
  EXPECT_FALSE(RunningSeenByChild("VelmoraInstaller.exe", false));  // the session's own namespace
  // A longer name that begins with the held one is a different mutex.
  EXPECT_FALSE(RunningSeenByChild("VelmoraInstaller.exe-2000", true));
}

TEST(SingleInstance, SessionsDoNotSeeEachOthersLocalMutex) {
  testing_support::ScopedMachineRoot root;
  std::ofstream(root.path() / "machine.json") << R"({"session_id": 1})";
  EXPECT_FALSE(IsInstanceRunning("VelmoraInstaller.exe-2000", false));
  EXPECT_TRUE(RunningSeenByChild("VelmoraInstaller.exe-2000", false));
  // Later callers now belong to session 22, while this process still holds the claim it made in
  // session 1.
  std::ofstream(root.path() / "machine.json") << R"({"session_id": 22})";
  EXPECT_FALSE(RunningSeenByChild("VelmoraInstaller.exe-2000", false));
}

TEST(SingleInstance, KilledHolderFreesTheMutex) {
  testing_support::ScopedMachineRoot root;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // '1' reports that the claim succeeded, which is the false answer of IsInstanceRunning.
    const char held = IsInstanceRunning("VelmoraInstaller.exe", true) ? '0' : '1';
    (void)!write(ready[1], &held, 1);
    for (;;) pause();
  }
  char held = 0;
  // Blocks until the holder has made its claim, so the check in the next child cannot come too
  // early.
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, '1');
  EXPECT_TRUE(RunningSeenByChild("VelmoraInstaller.exe", true));
  kill(holder, SIGKILL);
  // Reaping the holder makes sure it is gone before the mutex is tried again.
  waitpid(holder, nullptr, 0);
  EXPECT_FALSE(RunningSeenByChild("VelmoraInstaller.exe", true));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
