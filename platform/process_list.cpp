// Walking /proc for processes of this machine root.
#include "platform/process_list.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "platform/ascii_case.h"
#include "platform/machine_root.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// Finds processes by walking the numeric folders of /proc and putting two questions to each: does
// it run the named program, and does its environment lead to this machine root. The answers come
// from its exe link, comm, cmdline and environ entries, read afresh on every call. A process that
// ends during the walk just yields empty reads or a failed link and drops out.
std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SplitNul(const std::string& block) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < block.size()) {
    const size_t j = block.find('\0', i);
    const size_t end = j == std::string::npos ? block.size() : j;
    out.push_back(block.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

std::string BaseName(std::string path) {
  static constexpr std::string_view kDeleted = " (deleted)";  // the file was replaced meanwhile
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the process runs the named program. For a script the kernel names the interpreter as
// the executable but keeps the script's name (cut to 15 bytes) as comm and its path among the
// first arguments.
bool RunsProgram(const std::filesystem::path& proc, const std::string& name) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink(proc / "exe", ec);
  if (ec) return false;
  if (EqualsIgnoringAsciiCase(BaseName(exe.string()), name)) return true;
  std::string comm = ReadWhole(proc / "comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  // The wanted name is cut like comm before the comparison: long-script-name.sh is compared as
  // long-script-nam. A match is only a hint, as longer names can share those 15 bytes, so the
  // arguments decide.
  if (comm.empty() || !EqualsIgnoringAsciiCase(comm, std::string_view(name).substr(0, std::min<size_t>(name.size(), 15))))
    return false;
  const std::vector<std::string> args = SplitNul(ReadWhole(proc / "cmdline"));
  // Argument 0 is the interpreter, so the search starts at 1; going up to 3 leaves room for
  // interpreter options, as in python3 -u /x/tool.py, found at 2.
  for (size_t i = 1; i < args.size() && i < 4; ++i)
    if (EqualsIgnoringAsciiCase(BaseName(args[i]), name)) return true;
  return false;
}

bool RunsUnderRoot(const std::filesystem::path& proc, const std::filesystem::path& root) {
  std::map<std::string, std::string> env;
  const std::string block = ReadWhole(proc / "environ");
  if (block.empty()) return false;  // unreadable (another user's) or a kernel thread
  for (const std::string& entry : SplitNul(block)) {
    const size_t eq = entry.find('=');
    // Entries without a name are skipped, and emplace keeps the first of two entries with the same
    // name.
    if (eq != std::string::npos && eq > 0) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return MachineRootForEnvironment(env) == root;
}

}  // namespace

std::vector<uint32_t> FindProcessesByExeName(std::u16string_view exe_name) {
  std::vector<uint32_t> ids;
  const std::string name = Utf16ToUtf8(exe_name);
  if (name.empty()) return ids;
  const std::filesystem::path root = MachineRoot();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid_text = entry.path().filename().string();
    // Only all-digit names are processes; this also keeps std::stoul below from throwing on names
    // such as self.
    if (pid_text.empty() || !std::all_of(pid_text.begin(), pid_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (!RunsProgram(entry.path(), name) || !RunsUnderRoot(entry.path(), root)) continue;
    ids.push_back(static_cast<uint32_t>(std::stoul(pid_text)));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace platform
