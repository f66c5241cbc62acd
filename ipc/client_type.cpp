// Client-type names.
#include "ipc/client_type.h"

#include <map>

#include <fmt/format.h>

#include "foundation/guid_text.h"
#include "foundation/module_info.h"
#include "foundation/text_convert.h"

namespace ipc {

// Turns client types into the text that peers meet on: the type's own name, a marker mutex name
// that embeds it, and a one-off reply channel name. Lookup goes through one table, made on the
// first call and only read afterwards.
std::string GetClientTypeName(ClientType type) {
  static const std::map<int32_t, std::string> names = {
      {0, "UNKNOWN"},
      {10001, "AppStore"},
      {10002, "Emulator"},
      {10003, "Service"},
      {10004, "Update"},
      {10005, "Uninstall"},
      {10006, "Assistant"},
      {10007, "UNKNOWN"},
      {10008, "Installer"},
      {10009, "Launcher"},
      {10010, "VirtualFileSystem"},
      {10011, "InstallerDownloader"},
      {10013, "QloxCrashNotifyHelper"},
      {10014, "QloxHeadless"},
      {10015, "kAiAssistant"},
      {20001, "VelmoraSdk"},
      {20002, "VelmoraAssistant"},
      {30001, "RiridazarSdk"},
      {40001, "KolmAppstore"},
      {50001, "VedSdk"},
      {60001, "MirraSdk"},
      {70001, "Vovuza"},
  };
  // Looked up by plain number, so an id that has no enumerator, such as 10007, can still have a
  // row.
  const auto it = names.find(static_cast<int32_t>(type));
  return it == names.end() ? kUnknownClientName : it->second;
}

// An id outside the table still gives a name, ending in "UNKNOWN"; type 10009 with `global` false
// gives "velmora_ipc_inited_Launcher".
std::string GetReadyMutexName(ClientType type, bool global) {
  return fmt::format("{}velmora_ipc_inited_{}", global ? "Global\\" : "", GetClientTypeName(type));
}

std::string MakeResponseChannelName() { return fmt::format("{}-{}", WideToUtf8(GetOwnExeName()), NewGuidText()); }

}  // namespace ipc
