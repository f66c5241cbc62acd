// Starting, waiting for and ending processes with posix_spawn and pidfds.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/machine_root.h"
#include "platform/win32_error.h"

// Starts programs and keeps each one behind a pidfd until its exit code is known. Both start calls
// go through ProcessSpawner, which prepares signals, descriptors, arguments and environment,
// spawns, and wraps the new pid in a Process. Wait and ExitCode collect the code through Reap,
// which stores it in exit_code_; a stored code means that the child has been reaped, so other
// methods test it before they wait or signal. A Process owns its descriptor, and one dropped with
// its child unreaped hands that descriptor to a waiting thread.
extern char** environ;

namespace platform {
namespace {

// Straight system calls: glibc 2.36's <sys/pidfd.h> lacks C++ linkage.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdKill(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

uint32_t ExitCodeFromSignal(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return 0xC0000094u;
    case SIGABRT: return 0xC0000409u;
    case SIGINT: return 0xC000013Au;
    default: return 1;
  }
}

// Milliseconds left, never negative: poll takes a negative time-out as no limit, so a deadline
// already passed has to become 0. The cap of 1 << 30 keeps the value within an int.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Waits for the fd to become readable; false on time-out.
bool PollReadable(int fd, std::optional<std::chrono::milliseconds> timeout) {
  // Fixed once before the loop, so a poll restarted after EINTR waits only for the time that is
  // left and signals cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  while (true) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout ? RemainingMs(deadline) : -1);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

std::vector<std::string> ChildEnvironment() {
  static constexpr char kRootVariable[] = "VELMORA_MACHINE_ROOT=";
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    // An inherited root entry is dropped because the current root is appended below; with two
    // entries the child could read the old one. The - 1 leaves out the terminating NUL, which
    // makes this a prefix test.
    if (std::strncmp(*e, kRootVariable, sizeof(kRootVariable) - 1) != 0) env.emplace_back(*e);
  }
  env.push_back(kRootVariable + MachineRoot().string());
  return env;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the strings of
// texts, so that vector must outlive the result and must not be changed or grown meanwhile.
std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// The Win32 code for a failed start, told apart the way CreateProcess tells them.
uint32_t StartError(int err, const SpawnRequest& request) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: {
      std::error_code ec;
      const auto parent = request.program.parent_path();
      // For /opt/x/tool this gives the path error when /opt/x is no folder and the file error when
      // only tool is missing. A bare name has no parent to test and counts as a missing file.
      if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return kErrorPathNotFound;
      return kErrorFileNotFound;
    }
    case ENOEXEC: return kErrorBadExeFormat;
    default: return Win32ErrorFromErrno(err);
  }
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    // The child starts with no blocked signals and default dispositions, whatever this process's
    // threads had set up.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
      sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // The mask and the default set take effect only with these flags; without them posix_spawn
    // ignores both.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  // A copy would make two destructors destroy the same attribute and action objects.
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

struct ProcessSpawner {
  static SpawnResult Spawn(const SpawnRequest& request, int output_fd) {
    SpawnResult result;
    if (request.working_folder) {
      std::error_code ec;
      // Tested before the spawn because a failed chdir in the child comes back as the same ENOENT
      // that a missing program gives, and StartError could not tell the two apart.
      if (!std::filesystem::is_directory(*request.working_folder, ec)) {
        result.error = kErrorDirectory;
        return result;
      }
    }
    SpawnAttributes spawn;
    if (request.working_folder)
      posix_spawn_file_actions_addchdir_np(spawn.actions(), request.working_folder->c_str());
    if (output_fd >= 0) {
      posix_spawn_file_actions_addopen(spawn.actions(), 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_adddup2(spawn.actions(), output_fd, 1);
      posix_spawn_file_actions_adddup2(spawn.actions(), output_fd, 2);
    }
    std::vector<std::string> argv_texts;
    argv_texts.push_back(request.program.string());
    argv_texts.insert(argv_texts.end(), request.arguments.begin(), request.arguments.end());
    std::vector<std::string> env_texts = ChildEnvironment();
    // Taken only after argv_texts and env_texts are complete, since a later insertion could move
    // the strings and leave these pointers dangling.
    std::vector<char*> argv = PointerArray(argv_texts);
    std::vector<char*> envp = PointerArray(env_texts);

    pid_t pid = 0;
    const std::string exec_path = request.program_descriptor >= 0
                                      ? "/proc/self/fd/" + std::to_string(request.program_descriptor)
                                      : request.program.string();
    const int err = ::posix_spawn(&pid, exec_path.c_str(), spawn.actions(), spawn.attr(), argv.data(), envp.data());
    if (err != 0) {
      result.error = StartError(err, request);
      return result;
    }
    const int pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
      // Without a pidfd the child cannot be handed out safely; reap it rather than leave a zombie.
      const int open_err = errno;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      result.error = Win32ErrorFromErrno(open_err);
      return result;
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    result.process = Process(pidfd, pid, /*child=*/true);
    return result;
  }
};

Process::~Process() { Close(); }

Process::Process(Process&& other) noexcept
    : pidfd_(other.pidfd_), pid_(other.pid_), child_(other.child_), exit_code_(other.exit_code_) {
  // The source gives up the descriptor, so its destructor finds -1 and neither closes it nor
  // starts a waiter for it.
  other.pidfd_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Close();
    pidfd_ = other.pidfd_;
    pid_ = other.pid_;
    child_ = other.child_;
    exit_code_ = other.exit_code_;
    other.pidfd_ = -1;
  }
  return *this;
}

void Process::Close() {
  if (pidfd_ < 0) return;
  const int fd = pidfd_;
  pidfd_ = -1;
  // A process that is not our child, or one already reaped, leaves nothing to collect, so closing
  // the descriptor is enough. Otherwise the waiter thread below takes over the descriptor and
  // closes it after the wait.
  if (!child_ || exit_code_) {
    ::close(fd);
    return;
  }
  // A child nobody waits for would stay a zombie; a detached waiter collects it when it ends.
  try {
    std::thread([fd] {
      siginfo_t info{};
      while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED) < 0 && errno == EINTR) {
      }
      ::close(fd);
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

std::optional<Process> Process::Open(uint32_t id) {
  if (id == 0) return std::nullopt;
  const int fd = PidfdOpen(static_cast<pid_t>(id));
  if (fd < 0) return std::nullopt;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Process(fd, static_cast<int>(id), /*child=*/false);
}

// Collects the exit code at most once: a reaped child cannot be waited for again, so a stored code
// ends the call early. With options 0 it blocks until the child ends, with WNOHANG it only looks.
void Process::Reap(int options) {
  if (!child_ || exit_code_ || pidfd_ < 0) return;
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | options);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG and a child still running, waitid succeeds but leaves si_pid at 0; then nothing
  // is stored and a later call can try again.
  if (r < 0 || info.si_pid == 0) return;
  if (info.si_code == CLD_EXITED) {
    // For CLD_EXITED si_status is the exit status, 0 to 255, so it cannot be mistaken for
    // kStillActive (259). Otherwise it is the number of the signal that ended the child.
    exit_code_ = static_cast<uint32_t>(info.si_status);
  } else {
    exit_code_ = ExitCodeFromSignal(info.si_status);
  }
}

bool Process::Wait(std::optional<std::chrono::milliseconds> timeout) {
  if (pidfd_ < 0) return false;
  if (exit_code_) return true;
  if (!PollReadable(pidfd_, timeout)) return false;
  // The pidfd turns readable when the process ends, so this wait does not hold the caller up. For
  // a process opened by id Reap returns at once and no code is stored.
  Reap(0);
  return true;
}

uint32_t Process::ExitCode() {
  Reap(WNOHANG);
  return exit_code_.value_or(kStillActive);
}

bool Process::Terminate() {
  if (pidfd_ < 0) return false;
  if (exit_code_) return false;
  // Only sends the signal. The exit code appears after a later Wait or ExitCode has reaped the
  // child.
  return PidfdKill(pidfd_, SIGKILL) == 0;
}

SpawnResult SpawnProcess(const SpawnRequest& request) { return ProcessSpawner::Spawn(request, -1); }

std::optional<std::string> RunAndCapture(const SpawnRequest& request) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  SpawnResult started = ProcessSpawner::Spawn(request, fds[1]);
  ::close(fds[1]);
  if (!started.process) {
    ::close(fds[0]);
    return std::nullopt;
  }
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string out;
  char buffer[4096];
  // Takes what the pipe holds now. The read end is non-blocking, so an empty pipe gives -1 and the
  // result false; only a read of 0 bytes reports the end.
  const auto drain = [&] {
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] != '\0') out.push_back(buffer[i]);
    }
    return n == 0;  // end of file: every writer has gone
  };
  // Read while the program runs; once it has ended take what is left. A grandchild that keeps
  // the pipe open does not hold the caller.
  Process& process = *started.process;
  bool eof = false;
  while (!eof) {
    pollfd p{fds[0], POLLIN, 0};
    ::poll(&p, 1, 50);
    eof = drain();
    // The second drain must follow the check that the process has ended: it picks up output
    // written between the first drain and the exit.
    if (!eof && process.Wait(std::chrono::milliseconds(0))) {
      drain();
      break;
    }
  }
  // End of file can come before the exit, when the program closes its output and runs on; this
  // wait covers that case and returns at once for a child already reaped.
  process.Wait();
  ::close(fds[0]);
  return out;
}

void OnForkInChild(void (*handler)()) { ::pthread_atfork(nullptr, nullptr, handler); }

}  // namespace platform
