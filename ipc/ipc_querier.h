// Queries: ask one process of another type a question and wait for its one JSON answer on a
// reply channel of the query's own.
#pragma once

#include <cstdint>
#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "ipc/client_type.h"
#include "ipc/ipc_packet.h"

namespace ipc {

struct QueryResult {
  // 0 answered, 2 not sent, 3 no readable answer in time, 4 the layer is stopping.
  int32_t status = 3;
  nlohmann::json answer;
};

class IpcQuerier {
 public:
  // Converts the request, asks on a task of its own; the answer converted to R when one came.
  template <typename R, typename T>
  static std::future<std::optional<R>> Query(ClientType target, QueryId id, const T& request, uint64_t timeout_ms,
                                             std::optional<bool> global = std::nullopt) {
    return std::async(std::launch::async, [=]() -> std::optional<R> {
      try {
        const QueryResult r = DoQuery(target, static_cast<int32_t>(id), nlohmann::json(request), timeout_ms, global);
        if (r.status != 0) return std::nullopt;
        return r.answer.template get<R>();
      } catch (const nlohmann::json::exception&) {
        return std::nullopt;
      }
    });
  }

  // On the calling thread; waits up to the time-out (measured on a steady clock from after the
  // send) plus one receive slice of 1000 ms.
  static QueryResult DoQuery(ClientType target, int32_t query_id, const nlohmann::json& data, uint64_t timeout_ms,
                             std::optional<bool> global);
};

}  // namespace ipc
