// Connections: one element per message up to 64 bytes, one chunk for a longer one, or 64-byte
// elements put together again by each receiver when no chunk is free.
#include "ipc/channel/connection.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "ipc/channel/chunk_storage.h"
#include "ipc/channel/handover.h"
#include "platform/process.h"
#include "platform/thread_ids.h"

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

bool lock_writers(handle* h) { return h->writer_lock.lock(); }

ring::claim_log* claim_log_of(handle* h) { return static_cast<ring::claim_log*>(h->claims.get()); }
ring::claimant claimant_of(handle* h) { return {claim_log_of(h), h->pid}; }

bool process_alive(uint32_t pid) {
  std::optional<platform::Process> p = platform::Process::Open(pid);
  return p && !p->Wait(std::chrono::milliseconds(0));
}

using steady = std::chrono::steady_clock;

// Whether a slot that stays taken and unpublished (`what` names it) has done so for longer than a
// live writer ever takes, with its writer gone: the process the claim log names has ended, or
// the log names none (a peer's claim: it holds nothing of ours to ask, so the time must tell).
bool writer_gone(handle* h, handle::stall& st, uint64_t what, uint32_t index) {
  const auto now = steady::now();
  if (!st.on || st.what != what) {
    st = {true, what, now};
    return false;
  }
  if (now - st.since < std::chrono::milliseconds(kDeadWriterMs)) return false;
  const uint32_t pid = ring::claimed_by(claim_log_of(h), index);
  if (pid != 0 && process_alive(pid)) {
    st.since = now;  // stopped, not dead: ask again later
    return false;
  }
  st.on = false;
  return true;
}

// How long a sleeper may sleep before it looks at a stalled slot again.
uint32_t nap(const handle::stall& st) {
  if (!st.on) return kWaitForever;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(st.since + std::chrono::milliseconds(kDeadWriterMs) - steady::now());
  return left.count() < 1 ? 1 : static_cast<uint32_t>(left.count());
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

// One push; when the ring is blocked by a claim whose writer is gone, lets go of the claim and
// pushes again.
ring::push_result push_past_dead_claim(handle* h, const ring::element_values& v) {
  ring::segment* seg = h->elems;
  ring::push_result r = ring::push(seg, v, nullptr, claimant_of(h));
  if (r != ring::push_result::full) return r;
  uint32_t w = 0;
  const uint64_t claim = ring::stalled_claim(seg, &w);
  if (claim == 0) {
    h->write_stall.on = false;
    return r;
  }
  if (!writer_gone(h, h->write_stall, claim, w)) return r;
  if (ring::release_claim(seg, w, claim)) {
    std::fprintf(stderr, "send: slot of element %u on channel %s let go: its writer stopped inside its claim\n", w,
                 h->name.c_str());
    r = ring::push(seg, v, nullptr, claimant_of(h));
  }
  return r;
}

placement place(handle* h, const ring::element_values& v, uint32_t tm) {
  ring::segment* seg = h->elems;
  ring::push_result r = ring::push(seg, v, nullptr, claimant_of(h));
  if (r == ring::push_result::full) {
    for (uint32_t i = 0; i < kSpinTries && r == ring::push_result::full; ++i) {
      std::this_thread::yield();
      r = ring::push(seg, v, nullptr, claimant_of(h));
    }
    if (r == ring::push_result::full) {
      const wait_status st = h->wt_waiter.wait_until(
          [&] { return (r = push_past_dead_claim(h, v)) != ring::push_result::full; },
          tm > 0 ? tm : kFullRingGraceMs, [h] { return nap(h->write_stall); });
      h->write_stall.on = false;
      if (st == wait_status::quit) return placement::skipped;
    }
    if (r == ring::push_result::full) {
      std::fprintf(stdout, "force_push: msg_id = %td, remain = %d, size = %td\n",
                   static_cast<std::ptrdiff_t>(v.msg_id), v.remain, static_cast<std::ptrdiff_t>(v.size));
      std::fflush(stdout);
      if (!ring::force_push(seg, v, chunk::clear_message, claimant_of(h))) return placement::failed;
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

void drop_pieces(handle* h) {
  h->pieces.clear();
  h->pieces_bytes = 0;
}

void erase_piece(handle* h, std::unordered_map<uint32_t, handle::partial>::iterator it) {
  h->pieces_bytes -= it->second.whole.size();
  h->pieces.erase(it);
}

// A receiver that was dropped by a forced push, or lapped by the writers, takes a new place
// instead of waiting for elements that will never come. Takes the writer lock: never called with
// a waiter mutex held.
void rejoin(handle* h, ring::standing why) {
  ring::segment* seg = h->elems;
  const uint32_t old_bit = h->receiver_bit.load();
  if (why == ring::standing::overtaken) ring::unregister_receiver(seg, old_bit);
  const uint32_t missed = a32(seg->wt).load() - h->rd;
  drop_pieces(h);
  const bool ok = register_at_message_boundary(h);
  ++h->rejoins;
  h->lost_elements += missed;
  std::fprintf(stderr, "recv: receiver %s on channel %s, %s (about %u elements missed)\n",
               why == ring::standing::dropped ? "was dropped" : "was overtaken", h->name.c_str(),
               ok ? "registered again" : "cannot register again", missed);
  h->cc_waiter.broadcast();
}

// When the receiver's next slot was taken and stays unpublished with its writer gone, moves past
// it; true when it did.
bool pass_dead_slot(handle* h) {
  ring::segment* seg = h->elems;
  if (!ring::unpublished(seg, h->rd)) {
    h->read_stall.on = false;
    return false;
  }
  if (!writer_gone(h, h->read_stall, h->rd, h->rd)) return false;
  std::fprintf(stderr, "recv: element %u on channel %s passed: its writer stopped before publishing it\n", h->rd,
               h->name.c_str());
  ring::pass_unpublished(seg, h->receiver_bit.load(), &h->rd);
  ++h->lost_elements;
  return true;
}

enum class take { element, nothing, lost_place };

// One pop. Where the receiver stands, and whether its next slot is stalled, is looked at on every
// empty pop when `thorough` (a sleeper), else only now and then: a busy poller must not keep
// reading the write index, a line the writers keep writing.
take try_pop(handle* h, ring::element* out, bool thorough, ring::standing* why) {
  for (;;) {
    const uint32_t bit = h->receiver_bit.load();
    if (bit == 0) return take::nothing;
    const ring::pop_result r = ring::pop(h->elems, bit, &h->rd, out);
    if (r == ring::pop_result::element) {
      h->empty_pops = 0;
      return take::element;
    }
    ring::standing s = ring::standing::served;
    if (r == ring::pop_result::empty && !ring::registered(h->elems, bit)) {
      s = ring::standing::dropped;
    } else if (r != ring::pop_result::empty || thorough || (++h->empty_pops % kStandingCheckEvery) == 0) {
      s = ring::receiver_standing(h->elems, bit, h->rd);
      if (s == ring::standing::served && r == ring::pop_result::empty && pass_dead_slot(h)) continue;
    }
    if (r == ring::pop_result::overtaken && s == ring::standing::served) s = ring::standing::overtaken;
    if (s == ring::standing::served) return take::nothing;
    *why = s;
    return take::lost_place;
  }
}

bool next_element(handle* h, uint32_t tm, ring::element* out) {
  ring::standing why = ring::standing::served;
  for (uint32_t spins = 0;; ++spins) {
    const take t = try_pop(h, out, false, &why);
    if (t == take::element) return true;
    if (t == take::lost_place) {
      rejoin(h, why);
      continue;
    }
    if (tm == 0) return false;
    if (spins >= kSpinTries) break;
    std::this_thread::yield();
  }
  for (;;) {
    take t = take::nothing;
    const wait_status st = h->rd_waiter.wait_until([&] { return (t = try_pop(h, out, true, &why)) != take::nothing; },
                                                   tm, [h] { return nap(h->read_stall); });
    if (st != wait_status::satisfied) return false;
    if (t == take::element) return true;
    rejoin(h, why);  // the waiter mutex is let go by now
  }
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
  h->pid = platform::CurrentProcessId();
  if (h->claims.acquire(("__WC_CONN__" + h->name).c_str(), sizeof(ring::claim_log), global) &&
      h->claims.size() < sizeof(ring::claim_log))
    h->claims.release();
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
    drop_pieces(h);
    if (!register_at_message_boundary(h)) return false;
  }
  h->cc_waiter.broadcast();
  return true;
}

bool send(handle* h, const void* data, size_t size, uint32_t tm) {
  if (data == nullptr || size == 0 || size > kMaxMessageBytes) {
    std::fprintf(stderr, "fail: send(%p, %td)\n", data, static_cast<std::ptrdiff_t>(size));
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
    if (size > kMaxMessageBytes) {
      // A length no sender of ours writes: neither its chunk class nor its reassembly is followed.
      std::fprintf(stderr, "fail: recv, msg_id: %u, r_size = %td is over the limit of %td, skipped\n", e.msg_id,
                   static_cast<std::ptrdiff_t>(size), static_cast<std::ptrdiff_t>(kMaxMessageBytes));
      continue;
    }
    if (e.storage != 0) {
      uint32_t buf_id = 0;
      std::memcpy(&buf_id, e.data, sizeof(buf_id));
      const void* in_place = chunk::find_storage(buf_id, size);
      if (in_place == nullptr) {
        std::fprintf(stdout, "fail: shm::handle for large message. msg_id: %td, buf_id: %td, size: %td\n",
                     static_cast<std::ptrdiff_t>(e.msg_id), static_cast<std::ptrdiff_t>(buf_id),
                     static_cast<std::ptrdiff_t>(size));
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
        for (auto p = h->pieces.begin(); p != h->pieces.end();)
          if (id_distance(p->first, e.msg_id) > kReassemblyKeepWithin)
            erase_piece(h, p++);
          else
            ++p;
      }
      // Within the budget, the oldest unfinished messages give way: their last elements are the
      // least likely to come.
      while (!h->pieces.empty() && h->pieces_bytes + size > kReassemblyBudget) {
        auto oldest = std::min_element(h->pieces.begin(), h->pieces.end(), [](const auto& a, const auto& b) {
          return a.second.started < b.second.started;
        });
        std::fprintf(stderr, "recv: cut message %u on channel %s dropped unfinished to make room\n", oldest->first,
                     h->name.c_str());
        erase_piece(h, oldest);
      }
      buffer whole = buffer::allocate(size);
      if (whole.empty()) continue;
      std::memcpy(whole.data(), e.data, ring::kDataBytes);
      h->pieces_bytes += size;
      h->pieces.emplace(e.msg_id, handle::partial{ring::kDataBytes, ++h->pieces_started, std::move(whole)});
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
    h->pieces_bytes -= full;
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
  h->claims.release();
  delete h;
}

}  // namespace conn
