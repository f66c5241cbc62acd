// Named semaphores: a count, its maximum and a release counter in the object's file, waited on
// with shared futexes. Takers sleep on the count; release watchers sleep on the release counter,
// which every release moves on and wakes in full.
#include "platform/named_semaphore.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/steady_deadline.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

// Counts units in shared memory with atomics and enters the kernel only to sleep or to wake
// sleepers. Wait takes units from `count`, Release adds them and moves `releases` on, and
// SignalAndWaitForRelease watches that counter without touching the units. Sleepers register in
// `takers` or `watchers` before they sleep, so Release can skip the wake call when nobody is
// there.
struct SemaphoreBlock {
  uint32_t count;
  int32_t maximum;
  uint32_t releases;
  uint32_t takers;    // threads asleep on `count`
  uint32_t watchers;  // threads asleep on `releases`
};

using a32 = std::atomic_ref<uint32_t>;

SemaphoreBlock* Block(const NamedObjectFile& file) { return static_cast<SemaphoreBlock*>(file.data()); }

// Sleeps while `*word` is `expected`, until woken or `until` (null: no limit) passes. False on time-out.
bool FutexWait(uint32_t* word, uint32_t expected, const timespec* until) {
  // The bitset form takes an absolute monotonic deadline. The private flag is left out because the
  // word is shared between processes. A changed word or a signal also ends the sleep and returns
  // true, so callers must check their condition again.
  const long rc = ::syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, until, nullptr, FUTEX_BITSET_MATCH_ANY);
  return !(rc != 0 && errno == ETIMEDOUT);
}

void FutexWake(uint32_t* word, int count) { ::syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

bool TryTake(SemaphoreBlock* block) {
  a32 count(block->count);
  uint32_t c = count.load();
  // A failed exchange reloads `c`, so the loop ends once another taker has brought the count to 0.
  while (c > 0)
    if (count.compare_exchange_weak(c, c - 1)) return true;
  return false;
}

}  // namespace

std::unique_ptr<NamedSemaphore> NamedSemaphore::Create(std::u16string_view name, int32_t initial, int32_t maximum) {
  if (name.empty() || maximum <= 0 || initial < 0 || initial > maximum) {
    SetLastError(name.empty() ? kErrorInvalidName : kErrorInvalidParameter);
    return nullptr;
  }
  NamedObjectFile::Options options;
  options.kind = KernelObjectKind::kSemaphore;
  options.size = sizeof(SemaphoreBlock);
  // Runs for a newly made object only; an existing semaphore keeps its own count and maximum.
  options.init = [initial, maximum](void* data, size_t) {
    new (data) SemaphoreBlock{static_cast<uint32_t>(initial), maximum, 0, 0, 0};
  };
  auto file = NamedObjectFile::Open(name, options);
  if (!file) return nullptr;
  return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::move(file)));
}

bool NamedSemaphore::Release(int32_t count) {
  SemaphoreBlock* block = Block(*file_);
  if (count <= 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  a32 value(block->count);
  uint32_t v = value.load();
  do {
    // The 64-bit sum cannot wrap. With 3 units and a maximum of 5, releasing 3 gives 6 and is
    // refused with nothing added.
    if (static_cast<int64_t>(v) + count > block->maximum) {
      SetLastError(kErrorTooManyPosts);
      return false;
    }
  } while (!value.compare_exchange_weak(v, v + static_cast<uint32_t>(count)));
  a32(block->releases).fetch_add(1);
  // The count must change before `takers` is read. A taker that registers too late to be seen here
  // then finds a non-zero count in the futex check and does not sleep.
  if (a32(block->takers).load() > 0) FutexWake(&block->count, count);
  if (a32(block->watchers).load() > 0) FutexWake(&block->releases, INT_MAX);
  return true;
}

WaitResult NamedSemaphore::Wait(uint32_t timeout_ms) {
  SemaphoreBlock* block = Block(*file_);
  // Fixed once before the loop, so wake-ups that win no unit do not extend the wait.
  const timespec until = SteadyDeadline(timeout_ms == kInfinite ? 0 : timeout_ms);
  for (;;) {
    if (TryTake(block)) return WaitResult::kSignaled;
    if (timeout_ms == 0) return WaitResult::kTimeout;
    a32(block->takers).fetch_add(1);
    const bool woken = FutexWait(&block->count, 0, timeout_ms == kInfinite ? nullptr : &until);
    a32(block->takers).fetch_sub(1);
    // One last try, for a unit released just as the time ran out.
    if (!woken) return TryTake(block) ? WaitResult::kSignaled : WaitResult::kTimeout;
  }
}

uint32_t NamedSemaphore::ReleaseCount() const { return a32(Block(*file_)->releases).load(); }

WaitResult SignalAndWaitForRelease(NamedMutex& mutex, NamedSemaphore& semaphore, uint32_t seen, uint32_t timeout_ms) {
  SemaphoreBlock* block = Block(*semaphore.file_);
  a32 releases(block->releases);
  // `seen` must have been read before this call, best while holding the mutex; otherwise a release
  // could go unnoticed. The mutex is not taken again on return.
  if (!mutex.Release()) return WaitResult::kFailed;
  const timespec until = SteadyDeadline(timeout_ms == kInfinite ? 0 : timeout_ms);
  for (;;) {
    if (releases.load() != seen) return WaitResult::kSignaled;
    if (timeout_ms == 0) return WaitResult::kTimeout;
    a32(block->watchers).fetch_add(1);
    const bool woken = FutexWait(&block->releases, seen, timeout_ms == kInfinite ? nullptr : &until);
    a32(block->watchers).fetch_sub(1);
    if (!woken) return releases.load() != seen ? WaitResult::kSignaled : WaitResult::kTimeout;
  }
}

}  // namespace platform
