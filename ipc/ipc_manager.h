// The process's IPC manager: its own client type, and the start and stop of its receiver.
#pragma once

#include <cstdint>

namespace ipc {

// The identity of a process of the product family in IPC (the values start-up uses).
enum class ClientType : int32_t {
  Installer = 10008,
  InstallerDownloader = 10011,
};

class IpcManager {
 public:
  static IpcManager& GetInstance();
  // At most once per process: records the own type and starts receiving.
  void Init(ClientType own_type);
  // Stops receiving (waiting at most 4000 ms) and releases the ready marker.
  void Stop();

 private:
  IpcManager() = default;
};

}  // namespace ipc
