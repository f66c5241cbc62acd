// Logging body until the IPC message layer is part of the program.
#include "ipc/ipc_manager.h"

#include "foundation/logger.h"

namespace ipc {

IpcManager& IpcManager::GetInstance() {
  static IpcManager* manager = new IpcManager();
  return *manager;
}

void IpcManager::Init(ClientType own_type) {
  VLOG("ipc init as {} (no IPC layer in this build)", static_cast<int32_t>(own_type));
}

void IpcManager::Stop() { VLOG("ipc stopped (no IPC layer in this build)"); }

}  // namespace ipc
