// Connections to a named channel: open, connect as sender or receiver, send byte messages of any
// length, receive whole messages with a time-out, disconnect, close. Names and layouts are shared
// with the peer processes; failures are a false or empty result plus one line, never a throw.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "ipc/channel/buffer.h"
#include "ipc/channel/mutex.h"
#include "ipc/channel/ring.h"
#include "ipc/channel/shm.h"
#include "ipc/channel/waiter.h"

namespace conn {

enum mode : uint32_t { sender = 0, receiver = 1 };

// How long a send that must not wait (time-out 0) still gives a live receiver to make room
// before it overwrites: a ring that is full only for a moment never costs a receiver its place.
inline constexpr uint32_t kFullRingGraceMs = 250;

// How long a slot may stay taken and unpublished before its writer is asked whether it lives: a
// live writer publishes within a few stores. Below the grace above, so that a writer that finds
// the ring blocked by a dead one's claim lets go of it before it would overwrite.
inline constexpr uint32_t kDeadWriterMs = 100;

// The longest message a connection sends or puts together (the message layer's packets are far
// shorter), and what one connection holds at most for cut messages whose last element has not come.
inline constexpr size_t kMaxMessageBytes = size_t{16} << 20;
inline constexpr size_t kReassemblyBudget = 2 * kMaxMessageBytes;

// One open connection. Used by one thread at a time, except that disconnect may come from another.
struct handle {
  // The info part.
  std::string name;
  bool global = true;
  uint32_t cc_id = 0;
  waiter cc_waiter;  // receivers came or went
  waiter wt_waiter;  // a slot may have become free
  waiter rd_waiter;  // an element was placed
  shm::handle acc;   // the channel's message-id counter
  // Ours, beside the shared formats: held by a sender for a whole message, so two writers never
  // race for one slot and the elements of a cut message stay together.
  //
  // Lock order, in every process of ours: the writer lock, then a waiter mutex, then that waiter's
  // condition lock; the chunk segments' spin locks and the process's chunk map are taken last,
  // for a few stores. A wait's test (run under the waiter mutex) only pops, pushes and looks: a
  // receiver that lost its place registers again, under the writer lock, only once it has let the
  // waiter mutex go, since a writer broadcasts, under the writer lock, after every element.
  mutex writer_lock;
  // Ours too: who claimed each slot last ("__WC_CONN__" + name), and this process's id for it.
  shm::handle claims;
  uint32_t pid = 0;

  // The queue part.
  std::atomic<uint32_t> receiver_bit{0};
  shm::handle queue;
  ring::segment* elems = nullptr;
  uint32_t rd = 0;
  uint32_t empty_pops = 0;  // in a row

  // A slot that stays taken and unpublished, since when it was first seen so: the receiver's
  // next slot, or the claim (read state) a writer finds at the write index.
  struct stall {
    bool on = false;
    uint64_t what = 0;
    std::chrono::steady_clock::time_point since;
  };
  stall read_stall;
  stall write_stall;

  // Cut messages being put together, by message id, and the bytes they hold.
  struct partial {
    size_t filled = 0;
    uint64_t started = 0;  // order of arrival of the first element
    buffer whole;
  };
  std::unordered_map<uint32_t, partial> pieces;
  size_t pieces_bytes = 0;
  uint64_t pieces_started = 0;

  // Times this receiver found itself dropped or lapped and registered again, and the elements it
  // missed on those occasions.
  uint64_t rejoins = 0;
  uint64_t lost_elements = 0;
};

// Makes the process-wide state of the library (connection counter holder, chunk segments map)
// now, so that it outlives whatever is made after this call and still uses channels at exit.
void prepare_process();

// The kernel names of a channel's objects.
std::string queue_segment_name(const std::string& channel);

// Never fails as a whole: a part that cannot be opened stays empty and what needs it fails later.
void open(handle* h, const char* name, bool global);
bool connect(handle* h, mode m);
// Time-out 0: never wait for room beyond the short grace above, then overwrite; above 0: wait up
// to that long per element for room before overwriting.
bool send(handle* h, const void* data, size_t size, uint32_t tm);
// An empty buffer on time-out or failure; `tm` bounds each wait for an element.
buffer recv(handle* h, uint32_t tm);
void disconnect(handle* h);
// Disconnects and frees `h` (allocated with new).
void close(handle* h);

}  // namespace conn
