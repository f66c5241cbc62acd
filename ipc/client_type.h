// The identities of the product family's processes in IPC, and the channel and mutex names
// built from them. The names are shared with the other processes: they must not change.
#pragma once

#include <cstdint>
#include <string>

namespace ipc {

enum class ClientType : int32_t {
  Unknown = 0,
  AppStore = 10001,
  Emulator = 10002,
  Service = 10003,
  Update = 10004,
  Uninstall = 10005,
  Assistant = 10006,
  Installer = 10008,
  Launcher = 10009,
  VirtualFileSystem = 10010,
  InstallerDownloader = 10011,
  QloxCrashNotifyHelper = 10013,
  QloxHeadless = 10014,
  kAiAssistant = 10015,
  VelmoraSdk = 20001,
  VelmoraAssistant = 20002,
  RiridazarSdk = 30001,
  KolmAppstore = 40001,
  VedSdk = 50001,
  MirraSdk = 60001,
  Vovuza = 70001,
};

inline constexpr char kUnknownClientName[] = "UNKNOWN";

// The name of a type, which is also its receive channel's name; "UNKNOWN" for 0, 10007 and any
// id not in the table. A type of that name neither sends nor receives.
std::string GetClientTypeName(ClientType type);
// "velmora_ipc_inited_<name>", after "Global\" when `global`: held while the process listens.
std::string GetReadyMutexName(ClientType type, bool global);
// "<own executable name>-<new GUID text>": a fresh reply channel for one query.
std::string MakeResponseChannelName();

}  // namespace ipc
