// Logging body until the IPC message layer is part of the program.
#include "ipc/ipc_manager.h"

#include "foundation/logger.h"

namespace ipc {

IpcManager& IpcManager::GetInstance() {
  static IpcManager* manager = new IpcManager();
  return *manager;
}

IpcPacket::IpcPacket(ClientType from, ClientType to, int32_t msg_id, nlohmann::json data, bool handle_self_ipc)
    : from(from), to(to), msg_id(msg_id), data(std::move(data)), handle_self_ipc(handle_self_ipc) {}

void IpcManager::Init(ClientType own_type) {
  client_type = own_type;
  VLOG("ipc init as {} (no IPC layer in this build)", static_cast<int32_t>(own_type));
}

void IpcManager::Stop() { VLOG("ipc stopped (no IPC layer in this build)"); }

// Without the message layer no peer is ever online.
bool SendPacket(const std::shared_ptr<IpcPacket>&, std::optional<bool>) { return false; }

}  // namespace ipc
