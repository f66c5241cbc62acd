// Signature-checked loading and starting over the held-file road.
#include "foundation/verified_module.h"

#include <string>
#include <vector>

#include "foundation/code_signature.h"
#include "foundation/logger.h"
#include "foundation/program_search.h"
#include "foundation/text_convert.h"
#include "platform/command_line_split.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace {

// Opens a file, checks its signature through the open handle, and loads or starts it from that
// same handle. Both public roads, by Windows path and by program search, meet in this one check,
// which hands the file on only when the result is trusted. The caller has to keep the returned
// handle until the load or start is done, since letting it go would break the link between the
// checked bytes and the used ones. The error is written only on failure, and the pointer may be
// null.
std::optional<platform::HeldFile> OpenAndVerify(const std::filesystem::path& host, std::u16string_view shown,
                                                uint32_t* error) {
  uint32_t open_error = 0;
  std::optional<platform::HeldFile> held = platform::HeldFile::Open(host, &open_error);
  if (!held) {
    if (error) *error = open_error;
    return std::nullopt;
  }
  const SignatureCheck check = VerifyProgramSignature(*held, TrustedSignerPems());
  if (check != SignatureCheck::kTrusted) {
    VLOG("{} is not used: {}", WideToUtf8(shown), SignatureCheckText(check));
    if (error) *error = platform::kErrorFileNotFound;
    return std::nullopt;
  }
  return held;
}

}  // namespace

std::optional<platform::HeldFile> OpenVerifiedModule(std::u16string_view windows_path, uint32_t* error) {
  const auto host = platform::ToHostPath(windows_path);
  if (!host) {
    if (error) *error = platform::kErrorPathNotFound;
    // A path that cannot be turned into a host path gives this code before any file is opened.
    return std::nullopt;
  }
  return OpenAndVerify(*host, windows_path, error);
}

void* LoadVerifiedLibrary(std::u16string_view windows_path) {
  // The handle lives to the end of the function, past the load; the error code is not asked for,
  // because callers only learn null.
  const auto held = OpenVerifiedModule(windows_path);
  if (!held) return nullptr;
  std::string error;
  void* module = held->LoadLibrary(&error);
  if (!module) VLOG("{} does not load: {}", WideToUtf8(windows_path), error);
  return module;
}

uint32_t RunVerifiedProgram(std::u16string_view file, std::u16string_view parameters,
                            std::u16string_view working_folder) {
  // The working folder takes part in the search, so the same bare name may find another program
  // when it changes.
  const auto program = FindProgram(file, working_folder);
  if (!program) return platform::kErrorFileNotFound;
  uint32_t error = 0;
  const auto held = OpenAndVerify(*program, file, &error);
  if (!held) return error;
  std::vector<std::string> arguments;
  // Only the parameters are split; the program itself is not among these arguments.
  for (const std::u16string& argument : platform::SplitCommandLineArguments(parameters))
    arguments.push_back(WideToUtf8(argument));
  std::optional<std::filesystem::path> folder;
  if (!working_folder.empty()) {
    folder = platform::ToHostPath(working_folder);
    // A folder that was named but cannot be converted stops the start, rather than running the
    // program somewhere else.
    if (!folder) return platform::kErrorDirectory;
  }
  platform::SpawnResult started = held->Spawn(arguments, folder);
  if (!started.process) return started.error;
  started.process->Wait();
  // Exit codes and start errors share one return value, so a 2 can come from the program itself.
  return started.process->ExitCode();
}
