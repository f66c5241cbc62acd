// Send and receive counts per (from, to, msg_id), added at shut-down to the totals that earlier
// runs left in the registry ("ipc_send_analysis", "ipc_recv_analysis" under the product key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace ipc {

struct QualityKey {
  int32_t from = 0;
  int32_t to = 0;
  int32_t msg_id = 0;
  bool operator==(const QualityKey&) const = default;
};

struct QualityKeyHash {
  size_t operator()(const QualityKey& k) const {
    size_t h = std::hash<int32_t>()(k.from);
    h = h * 1000003u ^ std::hash<int32_t>()(k.to);
    return h * 1000003u ^ std::hash<int32_t>()(k.msg_id);
  }
};

struct SendQuality {
  uint64_t total = 0;
  uint64_t success = 0;
};

struct RecvQuality {
  uint64_t total = 0;
  uint64_t avg_cost = 0;  // mean transit time, microseconds
};

using SendQualityMap = std::unordered_map<QualityKey, SendQuality, QualityKeyHash>;
using RecvQualityMap = std::unordered_map<QualityKey, RecvQuality, QualityKeyHash>;

class IpcQualityMonitor {
 public:
  // Keys beyond this many are not counted (senders choose from, to and msg_id freely).
  static constexpr size_t kMaxKeys = 1024;

  void CountSend(const QualityKey& key, bool ok);
  // cost: microseconds from the packet's send time to now (0 without a send time).
  void CountRecv(const QualityKey& key, uint64_t cost);

  // The stored statistics (empty when missing or unreadable); the stored value is deleted.
  SendQualityMap LoadSendQuality();
  RecvQualityMap LoadRecvQuality();
  // Adds the stored statistics to this run's and writes the sums back.
  void SaveSendQuality();
  void SaveRecvQuality();

  SendQualityMap send_quality() const;
  RecvQualityMap recv_quality() const;

 private:
  mutable std::mutex mutex_;
  SendQualityMap send_quality_;
  RecvQualityMap recv_quality_;
};

// Sums that stop at the largest value instead of wrapping, and the exact mean of two counts.
uint64_t SaturatingAdd(uint64_t a, uint64_t b);
uint64_t MergedMean(uint64_t total_a, uint64_t mean_a, uint64_t total_b, uint64_t mean_b);

}  // namespace ipc
