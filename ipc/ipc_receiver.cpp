// Receive loop and filters.
#include "ipc/ipc_receiver.h"

#include <chrono>
#include <exception>
#include <thread>

#include "foundation/logger.h"
#include "ipc/ipc_manager.h"

namespace ipc {

// Runs the receiving side: Start opens the channel and launches Run on a task, which parses,
// counts and dispatches packets until the manager's stopping flag is set. Filtered tests a packet
// by target type, then by target pid, where 0 stands for any process and a missing pid is refused,
// and last for being the process's own.
std::optional<std::string> Filtered(const IpcPacket& packet) {
  const IpcManager& manager = IpcManager::GetInstance();
  if (packet.to != manager.client_type) return "Target client not matched.";
  if (!packet.to_process_id || (*packet.to_process_id != 0 && *packet.to_process_id != CurrentProcessId()))
    return "Target pid not matched.";
  const bool self_allowed = packet.handle_self_ipc.value_or(false);
  if (!self_allowed && packet.from_process_id.value_or(0) == CurrentProcessId()) return "Skip self ipc message.";
  return std::nullopt;
}

void IpcReceiver::Start(ClientType own, bool global) {
  const std::string name = GetClientTypeName(own);
  if (name == kUnknownClientName) return;
  channel_ = std::make_unique<conn::channel>(name.c_str(), global, conn::receiver);
  task_ = std::async(std::launch::async, [this] { Run(); });
}

void IpcReceiver::Interrupt() {
  if (channel_) channel_->disconnect();
}

// The stopping flag must be set before this runs. The interrupt only ends the current receive, and
// Run returns on the flag alone, so without it the wait would go on.
IpcReceiver::~IpcReceiver() {
  Interrupt();
  if (task_.valid()) task_.wait();
}

void IpcReceiver::Run() {
  IpcManager& manager = IpcManager::GetInstance();
  for (;;) {
    conn::buffer received = channel_->recv(kReceiveSliceMs);
    if (manager.stopping.load()) return;
    if (received.empty()) {
      // A channel that could not be connected answers at once: do not spin on it.
      if (!channel_->connected()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    try {
      std::string why;
      auto packet = ParsePacket(received.data(), received.size(), &why);
      if (!packet) {
        VLOG("ipc packet dropped: {}", why);
        continue;
      }
      const uint64_t now = NowMicroseconds();
      // A send time ahead of this clock would make the unsigned difference wrap, so it counts as
      // 0: sent at 1000 and read at 1250 costs 250, sent at 1300 costs 0.
      const uint64_t cost = packet->send_time_us && now >= *packet->send_time_us ? now - *packet->send_time_us : 0;
      manager.quality_monitor->CountRecv(
          {static_cast<int32_t>(packet->from), static_cast<int32_t>(packet->to), packet->msg_id}, cost);
      manager.msg_handler.Dispatch(std::make_shared<IpcPacket>(std::move(*packet)));
    } catch (const std::exception& e) {
      VLOG("ipc packet dropped: {}", e.what());
    }
  }
}

}  // namespace ipc
