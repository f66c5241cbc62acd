// Ring operations. Writers claim a slot by a compare-and-swap on its read state, fill it, then
// publish it through the commit marker; receivers clear their bit in the read state after copying.
#include "ipc/channel/ring.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ipc/channel/backoff.h"

namespace conn::ring {
namespace {

using a32 = std::atomic_ref<uint32_t>;
using a64 = std::atomic_ref<uint64_t>;

uint32_t pending(uint64_t rc) { return static_cast<uint32_t>(rc); }
uint32_t epoch_byte(uint64_t v) { return static_cast<uint32_t>(v >> 56); }
uint64_t next_state(uint64_t rc, uint32_t epoch_top, uint32_t receivers) {
  const uint64_t count = ((rc >> 32) + 1) & 0xFFFFFF;
  return (uint64_t{epoch_top} << 56) | (count << 32) | receivers;
}

slot& slot_of(segment* seg, uint32_t w) { return seg->slots[w % kSlots]; }

void fill(slot& s, const element_values& v) {
  element& e = s.elem;
  e.cc_id = v.cc_id;
  e.msg_id = v.msg_id;
  e.remain = v.remain;
  e.storage = (v.data == nullptr || v.size == 0) ? 1 : 0;
  std::memset(e.data, 0, kDataBytes);
  if (e.storage == 0)
    std::memcpy(e.data, v.data, v.size < kDataBytes ? v.size : kDataBytes);
  else if (v.data != nullptr)
    std::memcpy(e.data, v.data, sizeof(uint32_t));
}

// After a successful claim of index w: move the write index on, clear what is overwritten, fill,
// publish. The old element is cleared only when live receivers had not read it: an element that
// every receiver has read gave its chunk back already, and that chunk may now carry a newer message.
void commit(segment* seg, slot& s, uint32_t w, const element_values& v, clear_step clear, bool overwrites_unread) {
  a32(seg->wt).store(w + 1, std::memory_order_release);
  // The slot stops looking ready before its bytes change, so a receiver still copying the old
  // element sees, once done, that its copy is not to be trusted.
  a64(s.commit).store(uint64_t{w}, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  if (clear && overwrites_unread) clear(s.elem);
  fill(s, v);
  a64(s.commit).store(ready_marker(w), std::memory_order_release);
}

}  // namespace

void construct(segment* seg) {
  if (std::atomic_ref<uint8_t>(seg->constructed).load(std::memory_order_acquire) != 0) return;
  spin_lock(&seg->construct_lock);
  if (std::atomic_ref<uint8_t>(seg->constructed).load(std::memory_order_acquire) == 0) {
    a32(seg->cc).store(0);
    std::atomic_ref<uint8_t>(seg->constructed).store(1, std::memory_order_release);
  }
  spin_unlock(&seg->construct_lock);
}

bool register_receiver(segment* seg, uint32_t* bit, uint32_t* cursor) {
  a32 cc(seg->cc);
  uint32_t c = cc.load();
  backoff wait;
  while (!cc.compare_exchange_weak(c, c | (c + 1))) wait();
  *bit = (c | (c + 1)) ^ c;
  if (*bit == 0) return false;
  *cursor = a32(seg->wt).load(std::memory_order_acquire);
  return true;
}

void unregister_receiver(segment* seg, uint32_t bit) { a32(seg->cc).fetch_and(~bit); }

push_result push(segment* seg, const element_values& v, clear_step clear) {
  a64 epoch(seg->epoch);
  uint64_t e = epoch.load(std::memory_order_acquire);
  backoff wait;
  for (;;) {
    const uint32_t c = a32(seg->cc).load();
    if (c == 0) return push_result::no_receiver;
    const uint32_t w = a32(seg->wt).load(std::memory_order_acquire);
    slot& s = slot_of(seg, w);
    uint64_t r = a64(s.rc).load(std::memory_order_acquire);
    const bool unread = (pending(r) & c) != 0;
    if (unread && epoch_byte(r) == epoch_byte(e)) return push_result::full;
    if (pending(r) == 0 && !free_for(a64(s.commit).load(std::memory_order_acquire), w)) return push_result::full;
    if (!a64(s.rc).compare_exchange_strong(r, next_state(r, epoch_byte(e), c))) {
      wait();
      continue;
    }
    if (epoch.load() == e) {
      commit(seg, s, w, v, clear, unread);
      return push_result::placed;
    }
    e = epoch.load();  // a forced push overtook this claim
    wait();
  }
}

bool force_push(segment* seg, const element_values& v, clear_step clear) {
  a64 epoch(seg->epoch);
  a32 cc(seg->cc);
  uint64_t e = epoch.fetch_add(kEpochStep) + kEpochStep;
  backoff wait;
  for (;;) {
    uint32_t c = cc.load();
    if (c == 0) return false;
    const uint32_t w = a32(seg->wt).load(std::memory_order_acquire);
    slot& s = slot_of(seg, w);
    uint64_t r = a64(s.rc).load(std::memory_order_acquire);
    const uint32_t lagging = pending(r) & c;
    if (lagging != 0) {
      std::fprintf(stdout, "force_push: k = %u, cc = %u, rem_cc = %u\n", wait.count(), c, pending(r));
      std::fflush(stdout);
      uint32_t old = cc.load();
      backoff retry;
      while (!cc.compare_exchange_weak(old, old & ~pending(r))) retry();
      c = old & ~pending(r);
      if (c == 0) return false;
    }
    if (!a64(s.rc).compare_exchange_strong(r, next_state(r, epoch_byte(e), c))) {
      wait();
      continue;
    }
    if (epoch.load() == e) {
      commit(seg, s, w, v, clear, lagging != 0);
      return true;
    }
    if (push(seg, v, clear) == push_result::placed) return true;
    e = epoch.fetch_add(kEpochStep) + kEpochStep;
    wait();
  }
}

pop_result pop(segment* seg, uint32_t bit, uint32_t* cursor, element* out) {
  const uint32_t rd = *cursor;
  slot& s = slot_of(seg, rd);
  a64 marker(s.commit);
  if (marker.load(std::memory_order_acquire) != ready_marker(rd)) return pop_result::empty;
  a64 rc(s.rc);
  std::memcpy(out, &s.elem, sizeof(element));
  std::atomic_thread_fence(std::memory_order_acquire);
  // A forced push reclaimed the slot while it was being copied.
  if (marker.load(std::memory_order_relaxed) != ready_marker(rd)) return pop_result::overtaken;
  uint64_t r = rc.load(std::memory_order_acquire);
  const uint32_t epoch_then = epoch_byte(r);
  *cursor = rd + 1;
  backoff wait;
  for (;;) {
    if (pending(r) == 0) {
      marker.store(consumed_marker(rd), std::memory_order_release);
      return pop_result::element;
    }
    const uint64_t cleared = next_state(r, epoch_byte(r), pending(r) & ~bit);
    if (pending(cleared) == 0) marker.store(consumed_marker(rd), std::memory_order_release);
    if (rc.compare_exchange_strong(r, cleared)) return pop_result::element;
    if (epoch_byte(r) != epoch_then) return pop_result::element;  // reclaimed since: leave it alone
    wait();
  }
}

standing receiver_standing(const segment* seg, uint32_t bit, uint32_t cursor) {
  auto* s = const_cast<segment*>(seg);
  if ((a32(s->cc).load() & bit) == 0) return standing::dropped;
  const uint32_t ahead = a32(s->wt).load(std::memory_order_acquire) - cursor;
  if (ahead > kSlots && ahead < 0x80000000u) return standing::overtaken;
  return standing::served;
}

bool registered(const segment* seg, uint32_t bit) {
  return (a32(const_cast<segment*>(seg)->cc).load() & bit) != 0;
}

void repair_after_dead_writer(segment* seg) {
  a32 wt(seg->wt);
  const uint32_t w = wt.load();
  const uint32_t e = epoch_byte(a64(seg->epoch).load());

  // Moved the write index on but never published index w - 1: take the index back.
  const uint32_t last = w - 1;
  slot& prev = slot_of(seg, last);
  const uint64_t pm = a64(prev.commit).load();
  const uint64_t pr = a64(prev.rc).load();
  const bool published = pm == ready_marker(last) || (pm != 0 && free_for(pm, last + kSlots));
  if (!published && pending(pr) != 0 && epoch_byte(pr) == e) {
    uint64_t r = pr;
    a64(prev.rc).compare_exchange_strong(r, next_state(r, epoch_byte(r), 0));
    a64(prev.commit).store(uint64_t{last});
    wt.store(last);
    return;
  }
  // Claimed slot w but died before moving the write index on: let the claim go.
  slot& cur = slot_of(seg, w);
  const uint64_t cm = a64(cur.commit).load();
  uint64_t cr = a64(cur.rc).load();
  if (pending(cr) != 0 && epoch_byte(cr) == e && cm != ready_marker(w) && cm != ready_marker(w - kSlots)) {
    a64(cur.rc).compare_exchange_strong(cr, next_state(cr, epoch_byte(cr), 0));
    a64(cur.commit).store(uint64_t{w});
  }
}

}  // namespace conn::ring
