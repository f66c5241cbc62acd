// Chunk storage. The free list changes only under the segment's spin lock; a chunk's reader mask
// only by compare-and-swap, and only the one change that takes it to 0 gives the chunk back, so no
// chunk ever enters the free list twice.
#include "ipc/channel/chunk_storage.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include "ipc/channel/backoff.h"
#include "ipc/channel/handover.h"
#include "ipc/channel/shm.h"

namespace conn::chunk {
namespace {

uint8_t* chunk_at(segment_head* seg, size_t chunk, uint32_t id) {
  return reinterpret_cast<uint8_t*>(seg) + kSegmentHeadBytes + size_t{id} * chunk;
}

uint32_t* reader_mask(segment_head* seg, size_t chunk, uint32_t id) {
  return reinterpret_cast<uint32_t*>(chunk_at(seg, chunk, id));
}

struct class_map {
  std::shared_mutex lock;
  std::map<size_t, std::unique_ptr<shm::handle>> segments;
  // Chunks this process filled, by chunk size (one bit per chunk id).
  std::mutex sent_lock;
  std::map<size_t, uint32_t> sent;

  // A segment dies with its last holder. A process that sent a large message and ends at once
  // (a command-line sender) would take the message with it before its receiver has mapped the
  // class; so the end of the process waits, for a short while, until its chunks have been read.
  ~class_map() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitLingerMs);
    for (;;) {
      bool pending = false;
      for (auto& [chunk, ids] : sent) {
        auto it = segments.find(chunk);
        if (it == segments.end() || !it->second->valid()) continue;
        auto* seg = static_cast<segment_head*>(it->second->get());
        for (uint32_t id = 0; id < kChunks; ++id) {
          if ((ids & (1u << id)) == 0) continue;
          if (std::atomic_ref<uint32_t>(*reader_mask(seg, chunk, id)).load() == 0) ids &= ~(1u << id);
          else pending = true;
        }
      }
      if (!pending || std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

class_map& storages() {
  static class_map map;  // the segments stay mapped until the process ends
  return map;
}

void give_back(segment_head* seg, uint32_t id) {
  spin_lock(&seg->lock);
  seg->next[id] = seg->head;
  seg->head = static_cast<uint8_t>(id);
  spin_unlock(&seg->lock);
}

bool valid_id(int64_t id) { return id >= 0 && id < kChunks; }

}  // namespace

void chunk_storages_map_ready() { storages(); }

segment_head* chunk_storages(size_t chunk) {
  class_map& map = storages();
  {
    std::shared_lock read(map.lock);
    auto it = map.segments.find(chunk);
    if (it != map.segments.end() && it->second->valid()) return static_cast<segment_head*>(it->second->get());
  }
  std::unique_lock write(map.lock);
  auto& entry = map.segments[chunk];
  if (!entry) entry = std::make_unique<shm::handle>();
  if (!entry->valid()) {
    const std::string name = "__CHUNK_INFO__" + std::to_string(chunk);
    if (!entry->acquire(name.c_str(), segment_bytes(chunk), true)) {
      std::fprintf(stderr, "[chunk_storages] chunk_shm.id_info_.acquire failed: chunk_size = %zd\n",
                   static_cast<ssize_t>(chunk));
      return nullptr;
    }
    // A peer made it, smaller than its 32 chunks: no chunk of it is touched. Let go, so that it
    // can be made anew once that peer has gone.
    if (entry->size() < segment_bytes(chunk)) {
      std::fprintf(stderr, "[chunk_storages] segment %s is %zd bytes, %zd needed: not used\n", name.c_str(),
                   static_cast<ssize_t>(entry->size()), static_cast<ssize_t>(segment_bytes(chunk)));
      entry->release();
      return nullptr;
    }
  }
  return static_cast<segment_head*>(entry->get());
}

storage acquire_storage(size_t size, uint32_t readers) {
  const size_t chunk = chunk_size(size);
  segment_head* seg = chunk_storages(chunk);
  if (seg == nullptr) return {};
  spin_lock(&seg->lock);
  if (seg->initialised == 0) {
    bool blank = seg->head == 0;
    for (uint32_t i = 0; blank && i < kChunks; ++i) blank = seg->next[i] == 0;
    if (blank)
      for (uint32_t i = 0; i < kChunks; ++i) seg->next[i] = static_cast<uint8_t>(i + 1);
    seg->initialised = 1;
  }
  int32_t id = -1;
  if (seg->head < kChunks) {
    id = seg->head;
    seg->head = seg->next[id];
  }
  spin_unlock(&seg->lock);
  if (id < 0) return {};
  std::atomic_ref<uint32_t>(*reader_mask(seg, chunk, static_cast<uint32_t>(id))).store(readers);
  {
    class_map& map = storages();
    std::lock_guard guard(map.sent_lock);
    map.sent[chunk] |= 1u << id;
  }
  void* data = chunk_at(seg, chunk, static_cast<uint32_t>(id)) + kChunkHeadBytes;
  taken_over(data);
  return {id, data};
}

namespace {

// Chunk `id` of the class of `size`: its segment and its first byte. `caller`, when given, names
// the operation in the line that reports an invalid id.
struct located {
  segment_head* seg = nullptr;
  uint32_t id = 0;
  uint8_t* chunk = nullptr;
  std::atomic_ref<uint32_t> mask() const { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(chunk)); }
};

std::optional<located> locate(int64_t id, size_t size, const char* caller) {
  if (!valid_id(id)) {
    if (caller)
      std::fprintf(stderr, "[%s] id is invalid: id = %ld, size = %zd\n", caller, static_cast<long>(id),
                   static_cast<ssize_t>(size));
    return std::nullopt;
  }
  const size_t chunk = chunk_size(size);
  segment_head* seg = chunk_storages(chunk);
  if (seg == nullptr) return std::nullopt;
  return located{seg, static_cast<uint32_t>(id), chunk_at(seg, chunk, static_cast<uint32_t>(id))};
}

}  // namespace

void* find_storage(int64_t id, size_t size) {
  const auto at = locate(id, size, "find_storage");
  return at ? at->chunk + kChunkHeadBytes : nullptr;
}

bool recycle_storage(int64_t id, uint32_t cc_at_receipt, uint32_t bit, size_t size) {
  const auto at = locate(id, size, "recycle_storage");
  if (!at) return false;
  std::atomic_ref<uint32_t> mask = at->mask();
  uint32_t m = mask.load();
  backoff wait;
  for (;;) {
    if ((m & bit) == 0) return false;  // released already: not ours to touch
    const uint32_t left = m & cc_at_receipt & ~bit;
    if (mask.compare_exchange_weak(m, left)) {
      if (left == 0) give_back(at->seg, at->id);
      return true;
    }
    wait();
  }
}

bool is_reader(int64_t id, size_t size, uint32_t bit) {
  const auto at = locate(id, size, nullptr);
  return at && (at->mask().load() & bit) != 0;
}

void release_storage(int64_t id, size_t size) {
  const auto at = locate(id, size, "release_storage");
  if (at && at->mask().exchange(0) != 0) give_back(at->seg, at->id);
}

bool clear_message(const ring::element& old) {
  if (old.storage == 0) return true;
  const int64_t size = int64_t{old.remain} + 64;
  if (size <= 0) {
    std::fprintf(stderr, "[clear_message] invalid msg size: %d\n", static_cast<int>(size));
    return true;
  }
  uint32_t id = 0;
  static_assert(sizeof(id) <= sizeof(old.data));
  __builtin_memcpy(&id, old.data, sizeof(id));
  release_storage(static_cast<int64_t>(id), static_cast<size_t>(size));
  return true;
}

}  // namespace conn::chunk
