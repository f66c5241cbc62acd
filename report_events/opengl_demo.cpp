// Running the OpenGL demo once and keeping its exit code under the Env key.
#include "report_events/opengl_demo.h"

#include <mutex>

#include "foundation/detached_thread.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/verified_module.h"
#include "platform/file_system.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace {

// Answers from the registry when the demo has left a result there, and otherwise starts the demo
// on a detached thread that stores its exit code for a later call. The registry value is the only
// link between the two sides; no caller waits for the thread.
constexpr char16_t kValueName[] = u"OpenglDemoResult";

int32_t StoredResult(int64_t fallback) {
  // The fallback is widened with its sign and cut back to 32 bits, so an absent value returns
  // -10240 unchanged.
  return static_cast<int32_t>(static_cast<uint32_t>(RegReadQword(
      RegRoot::kLocalMachine, PathManager::Instance().GetEnvKey(), kValueName, static_cast<uint64_t>(fallback))));
}

}  // namespace

int32_t GetOpenglDemoResult() {
  const int32_t stored = StoredResult(kOpenglDemoNoResult);
  if (stored != kOpenglDemoNoResult) return stored;
  static std::once_flag started;
  StartDetachedThreadOnce(started, "the OpenGL demo", OpenglCheckerThreadProc);
  return kOpenglDemoNoResult;
}

void OpenglCheckerThreadProc() {
  static std::once_flag ran;
  std::call_once(ran, [] { RunOpenglChecker(); });
}

int32_t RunOpenglChecker() {
  // The fallback 1 keeps an absent value from looking like a stored 0, the one stored result that
  // prevents a run here.
  if (StoredResult(1) == 0) return 0;
  const std::u16string folder = PathManager::Instance().GetKindAppFolder(ProductKind::Velmora);
  const std::u16string program = platform::JoinWindowsPath(folder, u"opengl_checker.exe");
  if (!platform::IsFile(program)) return 0;
  const uint32_t result = RunVerifiedProgram(program, u"", folder);
  // An unverified demo counts as a missing one: nothing is stored, a later start tries again.
  if (result == platform::kErrorFileNotFound) return 0;
  // Stored with its sign extended: exit code 0xFFFFFFFF becomes -1, and StoredResult reads -1
  // again.
  RegWriteQword(RegRoot::kLocalMachine, PathManager::Instance().GetEnvKey(), kValueName,
                static_cast<uint64_t>(int64_t{static_cast<int32_t>(result)}));
  return static_cast<int32_t>(result);
}
