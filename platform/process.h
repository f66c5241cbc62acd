// Processes as Windows hands them out: a handle that stays bound to one process (a pidfd, so a
// reused id never names a stranger), started without a shell, waited on for a Windows exit code.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What GetExitCodeProcess answers while a process still runs.
inline constexpr uint32_t kStillActive = 259;

class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // OpenProcess: a handle on a running process; empty when it is gone or may not be opened.
  static std::optional<Process> Open(uint32_t id);

  uint32_t id() const { return static_cast<uint32_t>(pid_); }

  // Waits until the process ends (no limit when timeout is empty); false when the time ran out.
  bool Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // The exit code once the process has ended, kStillActive before. Only a process this one
  // started has a code to read; for others it stays kStillActive.
  // A child ended by a signal never reads as 0: SIGSEGV/SIGBUS give 0xC0000005 (access violation),
  // SIGILL 0xC000001D, SIGFPE 0xC0000094, SIGABRT 0xC0000409, SIGINT 0xC000013A, and any other
  // signal (SIGKILL, SIGTERM...) 1, the code TerminateProcess leaves when a process is killed.
  uint32_t ExitCode();

  // TerminateProcess: ends the process at once (SIGKILL). False when it could not be signalled.
  bool Terminate();

 private:
  friend struct ProcessSpawner;
  Process(int pidfd, int pid, bool child) : pidfd_(pidfd), pid_(pid), child_(child) {}
  void Reap(int options);
  void Close();

  int pidfd_ = -1;
  int pid_ = 0;
  bool child_ = false;
  std::optional<uint32_t> exit_code_;
};

struct SpawnRequest {
  std::filesystem::path program;       // the host executable (ELF, or a #! script with the run bit)
  std::vector<std::string> arguments;  // argv after argv[0], UTF-8
  std::optional<std::filesystem::path> working_folder;  // default: the caller's
  // When set, the file open on this descriptor is what starts (through /proc/self/fd), so a
  // file that was checked cannot be swapped under its path before it runs; `program` then only
  // gives argv[0]. Set by HeldFile (held_file.h), the one owner of such descriptors.
  int program_descriptor = -1;
};

struct SpawnResult {
  std::optional<Process> process;
  uint32_t error = 0;  // Win32 code when the start failed: 2 missing file, 3 missing folder,
                       // 5 no run bit, 193 not a program
};

// Starts the program directly (posix_spawn, never through a shell). argv[0] is the program's path.
// The child inherits the environment with VELMORA_MACHINE_ROOT naming this machine root, so it
// works in the same sandbox and is found by name. Handles of this process are not inherited.
SpawnResult SpawnProcess(const SpawnRequest& request);

// Starts the program with standard input empty and standard output and error on one pipe, and
// collects everything it writes until it ends (no time limit). NUL bytes are dropped. Empty when
// the program cannot start.
std::optional<std::string> RunAndCapture(const SpawnRequest& request);

// Runs the handler in the child of every fork of this process from now on, before the child goes
// on (threads do not survive a fork: state they own must be let go of there).
void OnForkInChild(void (*handler)());

}  // namespace platform
