// The process's IPC manager: its own client type, the start and stop of its receiver, the
// registries of message handlers and query responders, and the packet it sends.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace ipc {

// The identity of a process of the product family in IPC (the values start-up uses).
enum class ClientType : int32_t {
  Installer = 10008,
  InstallerDownloader = 10011,
  VelmoraSdk = 20001,  // the product's SDK client, receiver of the installer's package states
};

// One message of the product family.
struct IpcPacket {
  IpcPacket() = default;
  IpcPacket(ClientType from, ClientType to, int32_t msg_id, nlohmann::json data, bool handle_self_ipc);

  ClientType from = ClientType::Installer;
  ClientType to = ClientType::Installer;
  int32_t msg_id = 0;
  nlohmann::json data;
  bool handle_self_ipc = false;
};

// One registration: a message id (or query id) and what runs for it.
template <typename Callable>
struct HandlerEntry {
  int32_t id = 0;
  Callable callable;
};

// Handlers by id; the first registration of an id wins and stays for the life of the process.
template <typename Callable>
class HandlerRegistry {
 public:
  bool RegisterHandler(HandlerEntry<Callable> entry) {
    std::lock_guard lock(mutex_);
    return entries_.emplace(entry.id, std::move(entry.callable)).second;
  }
  // The handler of an id, copied out of the registry; empty when none is registered.
  Callable Find(int32_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    return it == entries_.end() ? Callable() : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, Callable> entries_;
};

// A handler gets the received packet; a responder gets a query's data and returns the answer.
using IpcMsgHandler = HandlerRegistry<std::function<bool(std::shared_ptr<IpcPacket>)>>;
using IpcQueryResponser = HandlerRegistry<std::function<nlohmann::json(const nlohmann::json&)>>;

class IpcManager {
 public:
  static IpcManager& GetInstance();
  // At most once per process: records the own type and starts receiving.
  void Init(ClientType own_type);
  // Stops receiving (waiting at most 4000 ms) and releases the ready marker.
  void Stop();

  ClientType client_type = ClientType::Installer;
  IpcMsgHandler msg_handler;
  IpcQueryResponser query_responser;

 private:
  IpcManager() = default;
};

// Sends the packet to its target on the global (true), local (false) or found (empty)
// namespace; false when the target is not online there.
bool SendPacket(const std::shared_ptr<IpcPacket>& packet, std::optional<bool> global);

}  // namespace ipc
