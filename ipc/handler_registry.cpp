// Dispatch of received packets: filters, queries to the responders, messages to the handlers;
// each handler and each answer on a capped detached thread.
#include "ipc/handler_registry.h"

#include <exception>

#include "foundation/logger.h"
#include "ipc/channel/channel.h"
#include "ipc/ipc_manager.h"

namespace ipc {

// A packet that passes the filter takes one of two paths: with a non-empty reply channel it goes
// to the responders, otherwise to the message handler of its id. Both look up a callable, drop the
// packet when there is none, and run it through the manager's shared thread cap. The calling
// thread may thus be held for the room wait, but not for the callable itself.
void IpcMsgHandler::Dispatch(std::shared_ptr<IpcPacket> packet) {
  if (Filtered(*packet)) return;
  IpcManager& manager = IpcManager::GetInstance();
  if (packet->response_channel && !packet->response_channel->empty()) {
    manager.query_responser.OnQuery(std::move(packet));
    return;
  }
  if (packet->msg_id == kInstallCtrlMessage) {
    // The sender's identity in a packet is only what it claims: keep it on record.
    VLOG("control request {} from client type {}, process {} (as claimed by the packet)", packet->msg_id,
         static_cast<int32_t>(packet->from), packet->from_process_id.value_or(0));
  }
  MsgCallable handler = Find(packet->msg_id);
  if (!handler) return;
  // Copied out because the packet is moved into the thread's body, while the log line below still
  // needs the id.
  const int32_t msg_id = packet->msg_id;
  if (!manager.handler_threads.Start([handler = std::move(handler), packet = std::move(packet)] { handler(packet); },
                                     IpcManager::kHandlerRoomWait))
    VLOG("ipc packet {} dropped: {} handler threads busy", msg_id, IpcManager::kMaxHandlerThreads);
}

void IpcQueryResponser::OnQuery(std::shared_ptr<IpcPacket> packet) {
  QueryRequest request;
  try {
    from_json(packet->data, request);
  } catch (const std::exception& e) {
    VLOG("ipc query dropped: {}", e.what());
    return;
  }
  QueryCallable responder = Find(request.query_id);
  if (!responder) return;
  IpcManager& manager = IpcManager::GetInstance();
  const bool started = manager.handler_threads.Start(
      [responder = std::move(responder), packet, request = std::move(request)] {
        // A query without `uac` is answered in the Global namespace.
        conn::channel reply(packet->response_channel->c_str(), packet->uac.value_or(true), conn::sender);
        // Tested on the new thread, since a stop may have come after the query was accepted; the
        // responder is then not run.
        if (IpcManager::GetInstance().stopping.load()) return;
        const std::string text = responder(request.data).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The extra byte sends the terminating NUL along.
        reply.send(text.c_str(), text.size() + 1, 0);
      },
      IpcManager::kHandlerRoomWait);
  if (!started) VLOG("ipc query {} dropped: handler threads busy", request.query_id);
}

}  // namespace ipc
