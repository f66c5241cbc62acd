// The process's IPC manager: its own client type, the stopping flag, the ready-marker mutex that
// tells peers it listens, the handler and responder registries, the receiver and the statistics;
// and the sending of one packet to the receive channel of a client type.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ipc/client_type.h"
#include "ipc/handler_registry.h"
#include "ipc/handler_threads.h"
#include "ipc/ipc_packet.h"
#include "ipc/ipc_quality_monitor.h"
#include "ipc/ipc_querier.h"
#include "ipc/ipc_receiver.h"
#include "platform/never_destroyed.h"

namespace platform {
class NamedMutex;
}

namespace ipc {

class IpcManager {
 public:
  // Live handler and answer threads at most; a packet that finds no room within the wait is dropped.
  static constexpr size_t kMaxHandlerThreads = 64;
  static constexpr std::chrono::milliseconds kHandlerRoomWait{2000};

  static IpcManager& GetInstance();

  // Once per process: records the own type, starts the receiver on the channel of that name, then
  // holds the ready-marker mutex (in Global\ when the process runs elevated).
  void Init(ClientType own_type);
  // Once: stops sending, receiving and answering; ends the receive task at once, releases the ready
  // mutex and adds this run's statistics to the registry's.
  void Stop();

  ClientType client_type = ClientType::Unknown;
  // True before Init and again from Stop on.
  std::atomic<bool> stopping{true};
  IpcMsgHandler msg_handler;
  IpcQueryResponser query_responser;
  std::shared_ptr<IpcQualityMonitor> quality_monitor = std::make_shared<IpcQualityMonitor>();
  HandlerThreads handler_threads{kMaxHandlerThreads};

  IpcManager(const IpcManager&) = delete;
  IpcManager& operator=(const IpcManager&) = delete;

 private:
  friend class platform::NeverDestroyed<IpcManager>;
  IpcManager();
  // At process exit without Stop: the receive task must end before the channel library's state goes.
  static void EndAtExit();

  std::once_flag init_once_;
  std::once_flag stop_once_;
  std::unique_ptr<IpcReceiver> receiver_;
  std::unique_ptr<platform::NamedMutex> ready_mutex_;
};

// Whether a peer of that type listens: types 10001, 10002, 10003, 10006 and 10015 when their ready
// mutex exists in that namespace; every other type counts as online.
bool IsClientOnline(ClientType type, bool global);
// Whether the ready mutex of a type exists in that namespace (whatever the type).
bool ReadyMutexExists(ClientType type, bool global);

// Sends the packet (its send time stamped anew) to the receive channel of its `to` type, in the
// Global (true) or local (false) namespace, or where the peer's ready mutex is found (empty).
// False for "UNKNOWN" targets, while stopping, for an offline peer, or when the channel refused it.
bool SendPacket(const std::shared_ptr<IpcPacket>& packet, std::optional<bool> global = std::nullopt);

}  // namespace ipc
