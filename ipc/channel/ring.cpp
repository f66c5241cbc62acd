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
slot& slot_of(const segment* seg, uint32_t w) { return slot_of(const_cast<segment*>(seg), w); }

// Noted right after the claim, before the write index moves: whoever sees the index moved sees it.
void note_claim(const claimant& who, uint32_t w) {
  if (who.log) a64(who.log->slot[w % kSlots]).store((uint64_t{w} << 32) | who.pid, std::memory_order_relaxed);
}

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

push_result push(segment* seg, const element_values& v, clear_step clear, const claimant& who) {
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
      note_claim(who, w);
      commit(seg, s, w, v, clear, unread);
      return push_result::placed;
    }
    e = epoch.load();  // a forced push overtook this claim
    wait();
  }
}

bool force_push(segment* seg, const element_values& v, clear_step clear, const claimant& who) {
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
      note_claim(who, w);
      commit(seg, s, w, v, clear, lagging != 0);
      return true;
    }
    if (push(seg, v, clear, who) == push_result::placed) return true;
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

bool unpublished(const segment* seg, uint32_t cursor) {
  const uint32_t ahead = a32(const_cast<segment*>(seg)->wt).load(std::memory_order_acquire) - cursor;
  if (ahead == 0 || ahead > kSlots) return false;
  return a64(slot_of(seg, cursor).commit).load(std::memory_order_acquire) != ready_marker(cursor);
}

void pass_unpublished(segment* seg, uint32_t bit, uint32_t* cursor) {
  const uint32_t rd = *cursor;
  slot& s = slot_of(seg, rd);
  a64 marker(s.commit);
  if (marker.load(std::memory_order_acquire) == ready_marker(rd)) return;  // published after all: pop it
  *cursor = rd + 1;
  a64 rc(s.rc);
  uint64_t r = rc.load(std::memory_order_acquire);
  backoff wait;
  while ((pending(r) & bit) != 0) {
    const uint64_t cleared = next_state(r, epoch_byte(r), pending(r) & ~bit);
    if (pending(cleared) == 0) marker.store(consumed_marker(rd), std::memory_order_release);
    if (rc.compare_exchange_strong(r, cleared)) return;
    wait();
  }
}

uint64_t stalled_claim(const segment* seg, uint32_t* w) {
  auto* sg = const_cast<segment*>(seg);
  *w = a32(sg->wt).load(std::memory_order_acquire);
  const slot& s = slot_of(seg, *w);
  const uint64_t r = a64(const_cast<uint64_t&>(s.rc)).load(std::memory_order_acquire);
  if ((pending(r) & a32(sg->cc).load()) == 0 || epoch_byte(r) != epoch_byte(a64(sg->epoch).load())) return 0;
  // The marker still frees the slot for this very index: the claim is of this index, not a claim
  // of the last round that receivers wait at (a slot never written frees it only in the first round).
  const uint64_t m = a64(const_cast<uint64_t&>(s.commit)).load(std::memory_order_acquire);
  const bool this_round = m != 0 ? free_for(m, *w) : *w < kSlots;
  return this_round ? r : 0;
}

bool release_claim(segment* seg, uint32_t w, uint64_t rc) {
  uint64_t r = rc;
  return a64(slot_of(seg, w).rc).compare_exchange_strong(r, next_state(r, epoch_byte(r), 0));
}

uint32_t claimed_by(const claim_log* log, uint32_t w) {
  if (log == nullptr) return 0;
  const uint64_t e = a64(const_cast<uint64_t&>(log->slot[w % kSlots])).load(std::memory_order_relaxed);
  return static_cast<uint32_t>(e >> 32) == w ? static_cast<uint32_t>(e) : 0;
}

}  // namespace conn::ring
