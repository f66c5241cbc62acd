// The asking side of a query.
#include "ipc/ipc_querier.h"

#include <chrono>

#include "foundation/elevation.h"
#include "ipc/channel/channel.h"
#include "ipc/ipc_manager.h"

namespace ipc {

// Asks one question and waits on the calling thread for the first reply that parses as JSON. The
// packet carries the name of a reply channel made for this query, and that channel is opened as
// receiver before the packet goes out. The loop then receives in slices of 1000 ms, so that the
// stopping flag is looked at between them.
QueryResult IpcQuerier::DoQuery(ClientType target, int32_t query_id, const nlohmann::json& data, uint64_t timeout_ms,
                                std::optional<bool> global) {
  IpcManager& manager = IpcManager::GetInstance();
  auto packet = std::make_shared<IpcPacket>(manager.client_type, target, kQueryMessage,
                                            nlohmann::json(QueryRequest{query_id, data}), false);
  packet->response_channel = MakeResponseChannelName();
  packet->uac = IsElevated();
  if (manager.stopping.load()) return {4, nullptr};

  // Listening before the question goes out, so an early answer cannot be missed.
  conn::channel reply(packet->response_channel->c_str(), *packet->uac, conn::receiver);
  if (!SendPacket(packet, global)) return {2, nullptr};
  // The cap of 2^40 ms, about 35 years, keeps the deadline from overflowing when a caller passes a
  // huge time-out.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::min<uint64_t>(timeout_ms, uint64_t{1} << 40));
  for (;;) {
    conn::buffer got = reply.recv(1000);
    if (manager.stopping.load()) return {4, nullptr};
    if (got.empty()) {
      if (std::chrono::steady_clock::now() > deadline) return {3, nullptr};
      continue;
    }
    std::string why;
    if (auto answer = ParseBoundedJson(got.data(), got.size(), &why)) return {0, std::move(*answer)};
  }
}

}  // namespace ipc
