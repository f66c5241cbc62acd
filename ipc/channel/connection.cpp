// Connections: one element per message up to 64 bytes, one chunk for a longer one, or 64-byte
// elements put together again by each receiver when no chunk is free.
#include "ipc/channel/connection.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "ipc/channel/chunk_storage.h"
#include "ipc/channel/handover.h"

namespace conn {
namespace {

constexpr uint32_t kSpinTries = 32;
constexpr uint32_t kStandingCheckEvery = 16;
constexpr size_t kReassemblyCleanAbove = 1024;
constexpr uint32_t kReassemblyKeepWithin = 8192;

using a32 = std::atomic_ref<uint32_t>;

// The per-process connection counter, in the namespace of the process's first open.
struct connection_counter {
  std::once_flag once;
  std::unique_ptr<shm::handle> segment;
};

connection_counter& counter() {
  static connection_counter c;
  return c;
}

uint32_t next_connection_id(bool global) {
  connection_counter& c = counter();
  std::call_once(c.once, [&c, global] { c.segment = std::make_unique<shm::handle>("__CA_CONN__", sizeof(uint32_t), global); });
  if (!c.segment->valid()) return 0;
  return a32(*static_cast<uint32_t*>(c.segment->get())).fetch_add(1);
}

uint32_t* acc_counter(handle* h) { return static_cast<uint32_t*>(h->acc.get()); }

// Takes the channel's writer lock. A writer that died inside a message leaves a claim behind; its
// successor undoes it while it holds the abandoned lock, before any other writer can trip over it.
bool lock_writers(handle* h) {
  return h->writer_lock.lock([h] { ring::repair_after_dead_writer(h->elems); });
}

// Registers with the writers held off, so the start cursor never falls inside a cut message.
bool register_at_message_boundary(handle* h) {
  const bool locked = lock_writers(h);
  uint32_t bit = 0, cursor = 0;
  const bool ok = ring::register_receiver(h->elems, &bit, &cursor);
  if (locked) h->writer_lock.unlock();
  h->receiver_bit.store(ok ? bit : 0);
  h->rd = cursor;
  return ok;
}

enum class placement { placed, skipped, failed };

placement place(handle* h, const ring::element_values& v, uint32_t tm) {
  ring::segment* seg = h->elems;
  ring::push_result r = ring::push(seg, v);
  if (r == ring::push_result::full) {
    for (uint32_t i = 0; i < kSpinTries && r == ring::push_result::full; ++i) {
      std::this_thread::yield();
      r = ring::push(seg, v);
    }
    if (r == ring::push_result::full) {
      const wait_status st = h->wt_waiter.wait_until(
          [&] { return (r = ring::push(seg, v)) != ring::push_result::full; }, tm > 0 ? tm : kFullRingGraceMs);
      if (st == wait_status::quit) return placement::skipped;
    }
    if (r == ring::push_result::full) {
      std::fprintf(stdout, "force_push: msg_id = %zd, remain = %d, size = %zd\n", static_cast<ssize_t>(v.msg_id),
                   v.remain, static_cast<ssize_t>(v.size));
      std::fflush(stdout);
      if (!ring::force_push(seg, v, chunk::clear_message)) return placement::failed;
      r = ring::push_result::placed;
    }
  }
  if (r != ring::push_result::placed) return placement::failed;
  h->rd_waiter.broadcast();
  return placement::placed;
}

bool send_message(handle* h, const uint8_t* data, size_t size, uint32_t tm, uint32_t readers) {
  const uint32_t msg_id = a32(*acc_counter(h)).fetch_add(1);
  if (size > ring::kDataBytes) {
    const chunk::storage st = chunk::acquire_storage(size, readers);
    if (st.id >= 0) {
      std::memcpy(st.data, data, size);
      handed_over(st.data);
      const uint32_t id = static_cast<uint32_t>(st.id);
      const placement p = place(h, {h->cc_id, msg_id, static_cast<int32_t>(size - 64), &id, 0}, tm);
      if (p != placement::placed) chunk::release_storage(st.id, size);  // no element refers to it
      return p != placement::failed;
    }
  }
  const size_t whole = size / ring::kDataBytes;
  for (size_t i = 0; i < whole; ++i) {
    const int32_t remain = static_cast<int32_t>(size - 64 - 64 * i);
    if (place(h, {h->cc_id, msg_id, remain, data + 64 * i, 64}, tm) == placement::failed) return false;
  }
  const size_t tail = size - 64 * whole;
  if (tail > 0 &&
      place(h, {h->cc_id, msg_id, static_cast<int32_t>(tail) - 64, data + 64 * whole, tail}, tm) == placement::failed)
    return false;
  return true;
}

// A receiver that was dropped by a forced push, or lapped by the writers, takes a new place
// instead of waiting for elements that will never come.
void rejoin(handle* h, ring::standing why) {
  ring::segment* seg = h->elems;
  const uint32_t old_bit = h->receiver_bit.load();
  if (why == ring::standing::overtaken) ring::unregister_receiver(seg, old_bit);
  const uint32_t missed = a32(seg->wt).load() - h->rd;
  h->pieces.clear();
  const bool ok = register_at_message_boundary(h);
  ++h->rejoins;
  h->lost_elements += missed;
  std::fprintf(stderr, "recv: receiver %s on channel %s, %s (about %u elements missed)\n",
               why == ring::standing::dropped ? "was dropped" : "was overtaken", h->name.c_str(),
               ok ? "registered again" : "cannot register again", missed);
  h->cc_waiter.broadcast();
}

// One pop, taking a new place first when this receiver has lost its old one.
bool try_pop(handle* h, ring::element* out) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint32_t bit = h->receiver_bit.load();
    if (bit == 0) return false;
    const ring::pop_result r = ring::pop(h->elems, bit, &h->rd, out);
    if (r == ring::pop_result::element) {
      h->empty_pops = 0;
      return true;
    }
    // Dropped is seen at once; lapped is read from the write index, a line the writers keep
    // writing, so a busy poller looks at it only now and then, not to slow them down.
    ring::standing s = ring::standing::served;
    if (r == ring::pop_result::empty && !ring::registered(h->elems, bit))
      s = ring::standing::dropped;
    else if (r != ring::pop_result::empty || (++h->empty_pops % kStandingCheckEvery) == 0)
      s = ring::receiver_standing(h->elems, bit, h->rd);
    if (r == ring::pop_result::overtaken && s == ring::standing::served) s = ring::standing::overtaken;
    if (s == ring::standing::served) return false;
    rejoin(h, s);
  }
  return false;
}

bool next_element(handle* h, uint32_t tm, ring::element* out) {
  if (try_pop(h, out)) return true;
  if (tm == 0) return false;
  for (uint32_t i = 0; i < kSpinTries; ++i) {
    std::this_thread::yield();
    if (try_pop(h, out)) return true;
  }
  return h->rd_waiter.wait_until([&] { return try_pop(h, out); }, tm) == wait_status::satisfied;
}

uint32_t id_distance(uint32_t a, uint32_t b) { return std::min(a - b, b - a); }

}  // namespace

void prepare_process() {
  counter();
  chunk::chunk_storages_map_ready();
}

std::string queue_segment_name(const std::string& channel) { return "__QU_CONN__64__8__" + channel; }

void open(handle* h, const char* name, bool global) {
  h->name = name ? name : "";
  h->global = global;
  h->cc_id = next_connection_id(global);
  const struct {
    waiter* w;
    const char* prefix;
  } waiters[] = {{&h->cc_waiter, "__CC_CONN__"}, {&h->wt_waiter, "__WT_CONN__"}, {&h->rd_waiter, "__RD_CONN__"}};
  for (const auto& [w, prefix] : waiters) {
    w->clear_quit();
    w->set_global(global);
    w->open((prefix + h->name).c_str());
  }
  h->acc.acquire(("__AC_CONN__" + h->name).c_str(), sizeof(uint32_t), global);
  h->writer_lock.open(((global ? "Global\\__WL_CONN__" : "__WL_CONN__") + h->name).c_str());
  h->receiver_bit.store(0);
  h->rd = 0;
  h->elems = nullptr;
  if (h->queue.acquire(queue_segment_name(h->name).c_str(), ring::kSegmentBytes, global) &&
      h->queue.size() >= ring::kSegmentBytes) {
    h->elems = static_cast<ring::segment*>(h->queue.get());
    ring::construct(h->elems);
  }
}

bool connect(handle* h, mode m) {
  if (h == nullptr) return false;
  if (m == sender) {
    // A receiver turning sender only gives up its place; its waits must keep working.
    if (const uint32_t bit = h->receiver_bit.exchange(0); bit != 0 && h->elems) ring::unregister_receiver(h->elems, bit);
    return h->elems != nullptr;
  }
  if (h->elems == nullptr) return false;
  if (h->receiver_bit.load() == 0) {
    h->pieces.clear();
    if (!register_at_message_boundary(h)) return false;
  }
  h->cc_waiter.broadcast();
  return true;
}

bool send(handle* h, const void* data, size_t size, uint32_t tm) {
  if (data == nullptr || size == 0 || size > 0x7FFFFFFFu) {
    std::fprintf(stderr, "fail: send(%p, %zd)\n", data, static_cast<ssize_t>(size));
    return false;
  }
  if (h == nullptr) {
    std::fprintf(stderr, "fail: send, queue_of(h) == nullptr\n");
    return false;
  }
  if (h->elems == nullptr) {
    std::fprintf(stderr, "fail: send, queue_of(h)->elems() == nullptr\n");
    return false;
  }
  const uint32_t readers = a32(h->elems->cc).load();
  if (readers == 0) {
    std::fprintf(stderr, "fail: send, there is no receiver on this connection.\n");
    return false;
  }
  if (!h->acc.valid()) {
    std::fprintf(stderr, "fail: send, info_of(h)->acc() == nullptr\n");
    return false;
  }
  const bool locked = lock_writers(h);
  // Read again under the lock: a receiver that registered meanwhile (registration takes the lock
  // too) is among the chunk's readers.
  const uint32_t now_readers = a32(h->elems->cc).load();
  const bool ok = send_message(h, static_cast<const uint8_t*>(data), size, tm, now_readers ? now_readers : readers);
  if (locked) h->writer_lock.unlock();
  return ok;
}

buffer recv(handle* h, uint32_t tm) {
  if (h == nullptr) {
    std::fprintf(stderr, "fail: recv, queue_of(h) == nullptr\n");
    return {};
  }
  if (h->elems == nullptr || h->receiver_bit.load() == 0) return {};
  for (;;) {
    ring::element e;
    if (!next_element(h, tm, &e)) return {};
    h->wt_waiter.broadcast();
    if (h->acc.valid() && e.cc_id == h->cc_id) continue;  // our own message
    const int64_t r_size = int64_t{e.remain} + 64;
    if (r_size <= 0) {
      std::fprintf(stderr, "fail: recv, r_size = %d\n", static_cast<int>(r_size));
      return {};
    }
    const size_t size = static_cast<size_t>(r_size);
    if (e.storage != 0) {
      uint32_t buf_id = 0;
      std::memcpy(&buf_id, e.data, sizeof(buf_id));
      const void* in_place = chunk::find_storage(buf_id, size);
      if (in_place == nullptr) {
        std::fprintf(stdout, "fail: shm::handle for large message. msg_id: %zd, buf_id: %zd, size: %zd\n",
                     static_cast<ssize_t>(e.msg_id), static_cast<ssize_t>(buf_id), static_cast<ssize_t>(size));
        std::fflush(stdout);
        continue;
      }
      const uint32_t bit = h->receiver_bit.load();
      if (!chunk::is_reader(buf_id, size, bit)) continue;  // sent before this receiver joined
      const uint32_t cc_now = a32(h->elems->cc).load();
      // Copied out at once: the chunk goes back to its class before the caller sees the bytes.
      buffer out = buffer::allocate(size);
      taken_over(in_place);
      if (!out.empty()) std::memcpy(out.data(), in_place, size);
      if (!chunk::recycle_storage(buf_id, cc_now, bit, size)) {
        std::fprintf(stderr, "fail: recv, large message %u was released before it was read\n", e.msg_id);
        ++h->lost_elements;
        continue;
      }
      if (out.empty()) continue;
      return out;
    }

    auto it = h->pieces.find(e.msg_id);
    if (it == h->pieces.end()) {
      if (size <= ring::kDataBytes) {
        buffer out = buffer::allocate(size);
        if (out.empty()) continue;
        std::memcpy(out.data(), e.data, size);
        return out;
      }
      if (h->pieces.size() > kReassemblyCleanAbove) {
        std::erase_if(h->pieces,
                      [&](const auto& kv) { return id_distance(kv.first, e.msg_id) > kReassemblyKeepWithin; });
      }
      buffer whole = buffer::allocate(size);
      if (whole.empty()) continue;
      std::memcpy(whole.data(), e.data, ring::kDataBytes);
      h->pieces.emplace(e.msg_id, handle::partial{ring::kDataBytes, std::move(whole)});
      continue;
    }
    handle::partial& p = it->second;
    const size_t full = p.whole.size();
    const size_t step = e.remain > 0 ? ring::kDataBytes : size;
    const size_t upto = std::min(full, p.filled + step);
    if (p.filled < upto) {
      std::memcpy(static_cast<uint8_t*>(p.whole.data()) + p.filled, e.data, upto - p.filled);
      p.filled = upto;
    }
    if (e.remain > 0) continue;
    buffer out = std::move(p.whole);
    h->pieces.erase(it);
    return out;
  }
}

void disconnect(handle* h) {
  if (h == nullptr) return;
  if (const uint32_t bit = h->receiver_bit.exchange(0); bit != 0 && h->elems) {
    ring::unregister_receiver(h->elems, bit);
    h->cc_waiter.broadcast();
  }
  h->cc_waiter.quit();
  h->wt_waiter.quit();
  h->rd_waiter.quit();
}

void close(handle* h) {
  if (h == nullptr) return;
  disconnect(h);
  h->elems = nullptr;
  h->queue.release();
  h->acc.release();
  h->rd_waiter.close();
  h->wt_waiter.close();
  h->cc_waiter.close();
  h->writer_lock.close();
  delete h;
}

}  // namespace conn
