// Chunk storage for messages longer than one ring element: per size class (whole kilobytes) one
// Global segment of 32 chunks, shared by every process and channel. Its layout is shared with peers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc/channel/ring.h"

namespace conn::chunk {

inline constexpr uint32_t kChunks = 32;
inline constexpr size_t kSegmentHeadBytes = 40;
inline constexpr size_t kChunkHeadBytes = 8;
// How long the end of a process waits for receivers to read the chunks it filled.
inline constexpr uint32_t kExitLingerMs = 1000;

struct segment_head {
  uint8_t next[kChunks];  // free-list successor of each chunk (32 = end)
  uint8_t head;           // first free chunk (32 = none)
  uint8_t initialised;
  uint8_t reserved[2];
  uint32_t lock;  // spin lock over next, head and initialised
};
static_assert(sizeof(segment_head) == kSegmentHeadBytes);

// The smallest multiple of 1024 that holds the 8-byte chunk head and `size` message bytes.
inline size_t chunk_size(size_t size) { return ((size + 7) & ~size_t{1023}) + 1024; }
// The segment's name for one chunk size, "__CHUNK_INFO__<C>", and its byte size.
inline size_t segment_bytes(size_t chunk) { return chunk * kChunks + kSegmentHeadBytes; }

// Makes the per-process map of class segments now (see conn::prepare_process).
void chunk_storages_map_ready();
// The mapped base of the segment for chunk size `chunk`, acquired once per process; null on failure.
segment_head* chunk_storages(size_t chunk);

struct storage {
  int32_t id = -1;  // -1: none to be had
  void* data = nullptr;
};
// Takes a free chunk for a message of `size` bytes and marks `readers` as its readers.
storage acquire_storage(size_t size, uint32_t readers);
// The message bytes of chunk `id` in the class of `size`; null for an invalid id.
void* find_storage(int64_t id, size_t size);
// A receiver is done with the message: removes its bit and every reader that had left by the time
// it received the message; the last one returns the chunk. False when the chunk had already been
// released from under this receiver (a forced overwrite), so a copy taken from it is unreliable.
bool recycle_storage(int64_t id, uint32_t cc_at_receipt, uint32_t bit, size_t size);
// Whether `bit` is among the chunk's readers (a receiver that registered while the message was
// being sent is not, and must not read a chunk that the others may give back under it).
bool is_reader(int64_t id, size_t size, uint32_t bit);
// Returns a chunk whatever its readers; a chunk already returned is left alone.
void release_storage(int64_t id, size_t size);
// The clear step of forced pushes: gives back the chunk of an overwritten storage element.
bool clear_message(const ring::element& old);

}  // namespace conn::chunk
