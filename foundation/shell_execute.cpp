// Shell execution over the platform's process start.
#include "foundation/shell_execute.h"

#include <optional>
#include <vector>

#include "foundation/program_search.h"
#include "foundation/shell_association.h"
#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "platform/command_line_split.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace {

// Starts programs, either as the shell would open a file or from a plain command line.
// RunShellExecute first lets PlanLaunch choose program and arguments, then finds the program, and
// only then spawns it. RunCommandCapture skips the plan and its associations and returns the
// output. Arguments travel as a list, converted to UTF-8 just before the start, and are not joined
// back into one command line.
bool IsProgramFile(std::u16string_view file) {
  const size_t dot = file.rfind(u'.');
  if (dot == std::u16string_view::npos || file.find_first_of(u"\\/", dot) != std::u16string_view::npos) return false;
  const std::u16string_view ext = file.substr(dot + 1);
  for (std::u16string_view program : {u"exe", u"com", u"bat", u"cmd"})
    if (platform::EqualsIgnoringAsciiCase(ext, program)) return true;
  return false;
}

// Converts from index `from` on: 0 for a list of arguments alone, 1 to leave out the program in
// front.
std::vector<std::string> ToUtf8(const std::vector<std::u16string>& args, size_t from) {
  std::vector<std::string> out;
  for (size_t i = from; i < args.size(); ++i) out.push_back(WideToUtf8(args[i]));
  return out;
}

// The program and its arguments for the file, or the Win32 error why there is none.
struct Launch {
  std::u16string program;
  std::vector<std::u16string> arguments;
  // Non-zero means that no launch was planned; program and arguments count only when it is 0.
  uint32_t error = 0;
};

Launch PlanLaunch(std::u16string_view file, std::u16string_view parameters) {
  Launch launch;
  if (file.empty()) {
    launch.error = platform::kErrorFileNotFound;
    return launch;
  }
  if (!IsShellUrl(file) && IsProgramFile(file)) {
    launch.program.assign(file);
    launch.arguments = platform::SplitCommandLineArguments(parameters);
    return launch;
  }
  std::u16string item(file);
  if (!IsShellUrl(file)) {
    const auto normal = platform::NormalizeWindowsPath(file);
    // A document must exist before its association is looked up, so a missing "a.txt" gives
    // file-not-found even when ".txt" has no command.
    if (!normal || !platform::PathExists(file)) {
      launch.error = platform::kErrorFileNotFound;
      return launch;
    }
    // The open command receives the normalised path, while a URL is handed over exactly as given.
    item = *normal;
  }
  const std::optional<std::u16string> command = FindOpenCommand(item);
  // `parameters` reach the program only where the template has "%*"; without it they are dropped.
  const auto argv = command ? ExpandOpenCommand(*command, item, parameters) : std::nullopt;
  if (!argv) {
    launch.error = platform::kErrorNoAssociation;
    return launch;
  }
  launch.program = argv->front();
  launch.arguments.assign(argv->begin() + 1, argv->end());
  return launch;
}

}  // namespace

uint32_t RunShellExecute(std::u16string_view file, std::u16string_view parameters, bool wait,
                         std::u16string_view working_folder, uint8_t /*show_command*/) {
  const Launch launch = PlanLaunch(file, parameters);
  if (launch.error != 0) return launch.error;
  platform::SpawnRequest request;
  // The registered command may name a bare program, so it is searched for too. A name with a
  // folder part is not checked here, and if its file is missing that shows only at the spawn.
  const auto program = FindProgram(launch.program, working_folder);
  if (!program) return platform::kErrorFileNotFound;
  request.program = *program;
  request.arguments = ToUtf8(launch.arguments, 0);
  if (!working_folder.empty()) {
    const auto folder = platform::ToHostPath(working_folder);
    if (!folder) return platform::kErrorDirectory;
    request.working_folder = *folder;
  }
  platform::SpawnResult started = platform::SpawnProcess(request);
  if (!started.process) return started.error;
  // Without waiting, 0 means only that the process started. With waiting, the result is the
  // program's own exit code, returned through the same number as the Win32 errors above.
  if (!wait) return 0;
  started.process->Wait();
  return started.process->ExitCode();
}

std::string RunCommandCapture(std::string_view command_line) {
  const std::vector<std::u16string> argv = platform::SplitCommandLine(Utf8ToWide(command_line));
  if (argv.empty()) return {};
  // No working folder is given, so a bare name is searched only in the program's own folder and
  // the two Windows folders.
  const auto program = FindProgram(argv.front(), u"");
  if (!program) return {};
  platform::SpawnRequest request;
  request.program = *program;
  request.arguments = ToUtf8(argv, 1);
  // A failed run gives an empty string, the same as a program that prints nothing.
  return platform::RunAndCapture(request).value_or(std::string());
}
