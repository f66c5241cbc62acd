// The queue segment of a channel: a broadcast ring of 256 slots of 96 bytes that any number of
// writers fill and up to 32 registered receivers each read. Its byte layout is shared with peers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace conn::ring {

inline constexpr uint32_t kSlots = 256;
inline constexpr size_t kDataBytes = 64;
inline constexpr size_t kSegmentBytes = 24832;
inline constexpr uint64_t kEpochStep = uint64_t{1} << 56;

// The part of a slot a reader copies out.
struct element {
  uint32_t cc_id;   // connection id of the sender
  uint32_t msg_id;  // equal in all elements of one message
  int32_t remain;   // <= 0 marks the last element; its data length is remain + 64
  uint8_t storage;  // 1: data holds a chunk id
  uint8_t reserved[3];
  uint8_t data[kDataBytes];
};

struct slot {
  element elem;
  uint64_t rc;      // bits 0-31 receivers still to read, 32-55 change count, 56-63 epoch byte
  uint64_t commit;  // 0 fresh; ~w ready with index w; else free for the writer whose index it names
};

struct segment {
  uint32_t cc;  // connected receivers, one bit each
  uint32_t construct_lock;
  uint8_t constructed;
  uint8_t reserved0[55];
  uint32_t wt;  // elements placed so far, modulo 2^32
  uint8_t reserved1[60];
  uint64_t epoch;  // top byte counts forced pushes
  uint8_t reserved2[56];
  slot slots[kSlots];
  uint8_t reserved3[64];
};

static_assert(sizeof(element) == 80 && sizeof(slot) == 96 && sizeof(segment) == kSegmentBytes);
static_assert(offsetof(segment, wt) == 64 && offsetof(segment, epoch) == 128 && offsetof(segment, slots) == 192);
static_assert(offsetof(slot, rc) == 80 && offsetof(slot, commit) == 88 && offsetof(element, data) == 16);

// What a writer places: `data`/`size` are message bytes (size 1 to 64), or for a storage element
// (size 0) `data` points at the 32-bit chunk id.
struct element_values {
  uint32_t cc_id;
  uint32_t msg_id;
  int32_t remain;
  const void* data;
  size_t size;
};

enum class push_result { placed, no_receiver, full };
enum class pop_result { element, empty, overtaken };
// Where a receiver stands: still served, dropped from `cc` by a forced push, or lapped by writers.
enum class standing { served, dropped, overtaken };

// Applied by force_push to the element it overwrites.
using clear_step = bool (*)(const element& old);

// Ours, in a segment of its own beside the queue segment (peers neither write nor read it): the
// writer process of each slot's latest claim, so that a slot taken and never published can be
// judged by whether its writer still lives.
struct claim_log {
  uint64_t slot[kSlots];  // write index << 32 | process id
};
// The writer that claims: the log to note its claims in (none: null) and its process id.
struct claimant {
  claim_log* log = nullptr;
  uint32_t pid = 0;
};

void construct(segment* seg);
// The lowest free receiver bit and the start cursor (the current write index); false when all 32
// bits are taken.
bool register_receiver(segment* seg, uint32_t* bit, uint32_t* cursor);
void unregister_receiver(segment* seg, uint32_t bit);

push_result push(segment* seg, const element_values& v, clear_step clear = nullptr, const claimant& who = {});
// Places the element anyway, dropping the receivers that have not read the slot it takes.
bool force_push(segment* seg, const element_values& v, clear_step clear, const claimant& who = {});
// Takes the receiver's next element. `overtaken` when a writer reclaimed the slot while it was
// being copied (the copy is then not to be trusted).
pop_result pop(segment* seg, uint32_t bit, uint32_t* cursor, element* out);

standing receiver_standing(const segment* seg, uint32_t bit, uint32_t cursor);
// Whether `bit` is still among the connected receivers.
bool registered(const segment* seg, uint32_t bit);

// Writers that stopped inside an element (they died, or a peer is stuck) leave one of two states.
// Index `cursor` was taken (the write index is past it) but never published: receivers wait there.
bool unpublished(const segment* seg, uint32_t cursor);
// Moves a receiver past such a slot, letting go of the slot as a pop would, without an element.
void pass_unpublished(segment* seg, uint32_t bit, uint32_t* cursor);
// The slot of the write index is claimed but the write index never moved on: writers find the
// ring full. The claim's read state (and its index in `*w`), or 0 when the slot is not so.
uint64_t stalled_claim(const segment* seg, uint32_t* w);
// Lets go of that claim; false when the slot changed meanwhile.
bool release_claim(segment* seg, uint32_t w, uint64_t rc);
// The process that the log names for the claim of index `w`; 0 when it names none (a peer's).
uint32_t claimed_by(const claim_log* log, uint32_t w);

// The commit-marker values.
inline uint64_t ready_marker(uint32_t w) { return ~uint64_t{w}; }
// The marker a slot gets once every receiver has read index `w`: free for the writer of w + 256.
// Written modulo 2^32, so it still names that writer's index across the wrap.
inline uint64_t consumed_marker(uint32_t w) { return uint64_t{static_cast<uint32_t>(w + 256)}; }
// Whether a marker lets the writer of index `w` take the slot (compared modulo 2^32, so that
// peers that write the consumed marker without wrapping are understood too).
inline bool free_for(uint64_t marker, uint32_t w) {
  return marker == 0 || ((marker >> 32) <= 1 && static_cast<uint32_t>(marker) == w);
}

}  // namespace conn::ring
