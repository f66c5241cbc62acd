// Statistics: counted under one mutex, merged in 128-bit arithmetic so that neither sums nor
// means overflow, stored as compact JSON text.
#include "ipc/ipc_quality_monitor.h"

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "ipc/ipc_packet.h"

namespace ipc {
namespace {

using nlohmann::json;

// Keeps per-route send and receive statistics in memory and merges them with those of earlier
// runs, kept in two registry values. Counting touches just the in-memory maps, under the mutex. A
// save takes the stored value out of the registry, adds it to the live map, copies the result and
// writes the copy back, with the registry work done outside the lock. The number of keys is capped
// at each place where one could be added.
constexpr char16_t kSendValue[] = u"ipc_send_analysis";
constexpr char16_t kRecvValue[] = u"ipc_recv_analysis";

std::u16string ProductKey() { return PathManager::Instance().GetRegistryKey(ProductKind::Other); }

json KeyJson(const QualityKey& k) { return {{"from", k.from}, {"msg_id", k.msg_id}, {"to", k.to}}; }

QualityKey KeyFrom(const json& j) {
  return {j.at("from").get<int32_t>(), j.at("to").get<int32_t>(), j.at("msg_id").get<int32_t>()};
}

uint64_t Count(const json& v) {
  if (!v.is_number()) throw json::type_error::create(302, "a count is a number", &v);
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // A mean of 2^63 is stored as -9223372036854775808, and this cast gives 2^63 back.
  if (v.is_number_integer()) return static_cast<uint64_t>(v.get<int64_t>());  // the stored bits of the mean
  const double d = v.get<double>();
  // The limit lies just under 2^64, about 1.845e19, so the cast below it stays in range; larger
  // values become the maximum.
  return d <= 0 ? 0 : d >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(d);
}

// Reads the stored text and deletes the value, whatever it held.
json TakeStored(const char16_t* name) {
  const std::u16string key = ProductKey();
  // Read before the deletion below. The value is gone afterwards, so the caller holds the sole
  // copy until it stores a new one.
  const std::string text = WideToUtf8(RegReadString(RegRoot::kCurrentUser, key, name, u"DEFAULT_VALUE"));
  platform::RegistryKey product;
  if (platform::RegistryKey::Hive(platform::RegHive::kCurrentUser)
          .OpenSubKey(key, platform::kKeyAllAccess, &product) == 0)
    product.DeleteValue(name);
  std::string why;
  auto value = ParseBoundedJson(text.data(), text.size(), &why);
  // The fallback text is not JSON, so it ends as an empty array, just like damaged text or a value
  // of another kind.
  return value && value->is_array() ? *value : json::array();
}

// All or nothing: one malformed entry throws and empties the map, including entries already read.
template <typename Map, typename Read>
Map LoadMap(const char16_t* name, Read read) {
  Map map;
  try {
    for (const json& element : TakeStored(name)) {
      if (!element.is_array() || element.size() < 2) throw json::type_error::create(302, "not an entry", &element);
      const auto stat = read(element.at(1));
      const QualityKey key = KeyFrom(element.at(0));
      // Entries beyond the cap are dropped but were still read, so a malformed one there also
      // clears the map. Of two entries with the same key the first stays.
      if (map.size() < IpcQualityMonitor::kMaxKeys) map.emplace(key, stat);
    }
  } catch (const std::exception&) {
    map.clear();
  }
  return map;
}

template <typename Map, typename Write>
void Store(const char16_t* name, const Map& map, Write write) {
  json array = json::array();
  // Each entry is a pair of key object and statistics object, the order in which LoadMap reads
  // them.
  for (const auto& [key, stat] : map) array.push_back(json::array({KeyJson(key), write(stat)}));
  RegWriteString(RegRoot::kCurrentUser, ProductKey(), name, Utf8ToWide(array.dump()));
}

}  // namespace

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  // Unsigned addition wraps, and the result is below `a` exactly when it did: the maximum plus 1
  // gives 0, so the maximum is returned.
  const uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

uint64_t MergedMean(uint64_t total_a, uint64_t mean_a, uint64_t total_b, uint64_t mean_b) {
  const unsigned __int128 total = static_cast<unsigned __int128>(total_a) + total_b;
  // Without samples on either side there is nothing to divide by.
  if (total == 0) return mean_a;
  const unsigned __int128 sum =
      static_cast<unsigned __int128>(total_a) * mean_a + static_cast<unsigned __int128>(total_b) * mean_b;
  // Weighted by the counts and rounded down: 3 samples of mean 10 and 1 of mean 20 give 50 / 4 =
  // 12.
  return static_cast<uint64_t>(sum / total);  // a mean of 64-bit values fits 64 bits
}

void IpcQualityMonitor::CountSend(const QualityKey& key, bool ok) {
  std::lock_guard lock(mutex_);
  auto it = send_quality_.find(key);
  if (it == send_quality_.end()) {
    // At the cap a new key is ignored, while keys already present go on counting.
    if (send_quality_.size() >= kMaxKeys) return;
    it = send_quality_.emplace(key, SendQuality{}).first;
  }
  // Counts attempts, failed ones included, so `success` does not exceed it here.
  it->second.total = SaturatingAdd(it->second.total, 1);
  if (ok) it->second.success = SaturatingAdd(it->second.success, 1);
}

void IpcQualityMonitor::CountRecv(const QualityKey& key, uint64_t cost) {
  std::lock_guard lock(mutex_);
  auto it = recv_quality_.find(key);
  if (it == recv_quality_.end()) {
    if (recv_quality_.size() >= kMaxKeys) return;
    it = recv_quality_.emplace(key, RecvQuality{}).first;
  }
  RecvQuality& q = it->second;
  // At the maximum the entry freezes, since one more step would wrap the total to 0 and lose the
  // mean's weight.
  if (q.total == std::numeric_limits<uint64_t>::max()) return;
  // Needs the total from before this sample as the old mean's weight, so the increment follows. On
  // the first sample that weight is 0 and the mean becomes `cost`.
  q.avg_cost = MergedMean(q.total, q.avg_cost, 1, cost);
  ++q.total;
}

// Loading also removes the registry value, so a second call finds nothing unless the statistics
// were saved in between.
SendQualityMap IpcQualityMonitor::LoadSendQuality() {
  return LoadMap<SendQualityMap>(kSendValue, [](const json& s) {
    return SendQuality{Count(s.at("total")), Count(s.at("success"))};
  });
}

RecvQualityMap IpcQualityMonitor::LoadRecvQuality() {
  return LoadMap<RecvQualityMap>(kRecvValue, [](const json& s) {
    return RecvQuality{Count(s.at("total")), Count(s.at("avg_cost"))};
  });
}

void IpcQualityMonitor::SaveSendQuality() {
  // Loaded before the mutex is taken, so threads that count do not wait for the registry.
  const SendQualityMap stored = LoadSendQuality();
  SendQualityMap sums;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, s] : stored) {
      auto it = send_quality_.find(key);
      if (it == send_quality_.end()) {
        // When the live map is full, a stored key that it lacks is left out and so is not written
        // back.
        if (send_quality_.size() >= kMaxKeys) continue;
        it = send_quality_.emplace(key, SendQuality{}).first;
      }
      it->second.total = SaturatingAdd(it->second.total, s.total);
      it->second.success = SaturatingAdd(it->second.success, s.success);
    }
    // The merged counts also stay in the live map: save once per run, since another save would
    // read them back and add them again.
    sums = send_quality_;
  }
  Store(kSendValue, sums, [](const SendQuality& s) { return json{{"success", s.success}, {"total", s.total}}; });
}

void IpcQualityMonitor::SaveRecvQuality() {
  const RecvQualityMap stored = LoadRecvQuality();
  RecvQualityMap sums;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, s] : stored) {
      auto it = recv_quality_.find(key);
      if (it == recv_quality_.end()) {
        if (recv_quality_.size() >= kMaxKeys) continue;
        it = recv_quality_.emplace(key, RecvQuality{}).first;
      }
      RecvQuality& q = it->second;
      // The mean is merged before the total, because it needs the live total without the stored
      // samples.
      q.avg_cost = MergedMean(q.total, q.avg_cost, s.total, s.avg_cost);
      q.total = SaturatingAdd(q.total, s.total);
    }
    sums = recv_quality_;
  }
  // The mean is stored as the signed 64-bit integer holding its bits.
  Store(kRecvValue, sums, [](const RecvQuality& s) {
    return json{{"avg_cost", static_cast<int64_t>(s.avg_cost)}, {"total", s.total}};
  });
}

// Returns a copy taken under the lock, so the caller can walk it while counting goes on.
SendQualityMap IpcQualityMonitor::send_quality() const {
  std::lock_guard lock(mutex_);
  return send_quality_;
}

RecvQualityMap IpcQualityMonitor::recv_quality() const {
  std::lock_guard lock(mutex_);
  return recv_quality_;
}

}  // namespace ipc
