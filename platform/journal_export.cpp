// journalctl started without a shell, its output straight into the file, its complaints into a
// pipe for the reason.
#include "platform/journal_export.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "platform/win32_error.h"

// Opens the target, checks that a journal exists, then spawns journalctl with its standard output
// on the target and its standard error on a pipe. The pipe is drained before the exit status is
// collected, and its text becomes the reason on failure. Because the target is opened first, each
// later failure still leaves an earlier export truncated.
extern char** environ;

namespace platform {
namespace {

// The folders where systemd-journald keeps journal files, persistent and volatile.
bool MachineHasJournal() {
  for (const char* root : {"/var/log/journal", "/run/log/journal"}) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      // Entries directly in a root have depth 0, so this looks at depths 0 to 2 and enters no
      // folder found at depth 2.
      if (it.depth() > 1) it.disable_recursion_pending();
      if (it->path().extension() == ".journal") return true;
    }
  }
  return false;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on after the text is long enough, as a child blocked on a full pipe would not
    // exit. The size is tested before appending up to 1024 bytes, so at most 5119 are kept.
    if (text.size() < 4096) text.append(buffer, static_cast<size_t>(n));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

JournalExport ExportJournal(const JournalQuery& query, const std::filesystem::path& out_file) {
  const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return {Win32ErrorFromErrno(errno), "cannot create " + out_file.string()};
  if (!MachineHasJournal()) {
    ::close(out);
    return {kErrorEvtChannelNotFound, "no journal on this machine"};
  }

  std::vector<std::string> args = {"journalctl", "--no-pager", "--quiet", "--utc", "--output=short-iso-precise"};
  if (query.max_age_ms > 0)
    args.push_back("--since=@" + std::to_string(static_cast<int64_t>(::time(nullptr)) - query.max_age_ms / 1000));
  for (size_t i = 0; i < query.matches.size(); ++i) {
    // A lone + is journalctl's OR; without it, terms on different fields would all have to match
    // the same entry.
    if (i > 0) args.push_back("+");
    args.push_back(query.matches[i]);
  }
  // These pointers lead into the strings of args, which must not change until the spawn is done.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out);
    return {Win32ErrorFromErrno(errno), "no pipe for journalctl"};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made as descriptors 1 and 2 survive the exec, while the close-on-exec originals do
  // not.
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "journalctl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  ::close(out);
  if (spawned != 0) {
    ::close(err_pipe[0]);
    return {Win32ErrorFromErrno(spawned), "journalctl cannot be started"};
  }
  // Ends only once no write end is open, which is why this process closed its own copy first.
  const std::string complaint = ReadAll(err_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return {kErrorInvalidFunction, "journalctl failed" + (complaint.empty() ? std::string() : ": " + complaint)};
}

}  // namespace platform
