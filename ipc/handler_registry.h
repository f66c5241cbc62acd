// Registries of message handlers (by msg_id) and query responders (by query_id). The first
// registration of an id wins and stays for the life of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace ipc {

struct IpcPacket;

template <typename Callable>
struct HandlerEntry {
  int32_t id = 0;
  Callable callable;
};

template <typename Callable>
class HandlerRegistry {
 public:
  bool RegisterHandler(HandlerEntry<Callable> entry) {
    std::lock_guard lock(mutex_);
    return entries_.emplace(entry.id, std::move(entry.callable)).second;
  }
  // The callable of an id, copied out (entries never change once made); empty when none.
  Callable Find(int32_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    return it == entries_.end() ? Callable() : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, Callable> entries_;
};

using MsgCallable = std::function<bool(std::shared_ptr<IpcPacket>)>;
using QueryCallable = std::function<nlohmann::json(const nlohmann::json&)>;

// Handlers get the packet; their result is not used. Each runs on a detached thread of its own.
class IpcMsgHandler : public HandlerRegistry<MsgCallable> {
 public:
  // Filters, then the query path or the handler path.
  void Dispatch(std::shared_ptr<IpcPacket> packet);
};

// Responders get a query's data and return the answer, sent back on the query's reply channel.
class IpcQueryResponser : public HandlerRegistry<QueryCallable> {
 public:
  void OnQuery(std::shared_ptr<IpcPacket> packet);
};

}  // namespace ipc
