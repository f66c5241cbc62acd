// The shared section's protocol: the ready GUID is read without a lock; generating takes the
// section's lock, so only one instance at a time does it and a dead one is replaced.
#include "src/report/machine_id/machine_guid.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>

#include "platform/named_mutex.h"
#include "platform/shared_image_section.h"

namespace ZKMacID {
namespace {

constexpr size_t kAreaSize = 32;

struct SharedArea {
  std::unique_ptr<platform::SharedImageSection> section;
  std::unique_ptr<platform::NamedMutex> lock;
};

// Open for the life of the process: the section lives while any instance holds it.
SharedArea* Area() {
  static SharedArea* area = [] {
    auto* a = new SharedArea;
    a->section = platform::SharedImageSection::Open(".ZKGuid", kAreaSize);
    if (a->section) a->lock = platform::NamedMutex::Create(a->section->name() + u".lock");
    return a;
  }();
  return area;
}

Guid BytesOf(std::span<const uint8_t, kAreaSize> area) {
  Guid guid{};
  std::copy_n(area.begin() + 16, guid.size(), guid.begin());
  return guid;
}

}  // namespace

MachineGuid ObtainMachineGuid() {
  MachineGuid out;
  SharedArea* shared = Area();
  if (!shared->section || !shared->lock) {
    std::array<uint8_t, kAreaSize> local{};
    CSeqIDGenerator().Generate(local);
    out.bytes = BytesOf(local);
    out.generated_here = true;
    return out;
  }
  const std::span<uint8_t, kAreaSize> area(static_cast<uint8_t*>(shared->section->data()), kAreaSize);
  std::atomic_ref<uint32_t> state(*reinterpret_cast<uint32_t*>(area.data()));
  if (state.load(std::memory_order_acquire) != kGuidReady) {
    // Abandoned by a holder that died counts as taken: its unfinished work is done again.
    const platform::WaitResult waited = shared->lock->Wait(platform::kInfinite);
    const bool owned = waited == platform::WaitResult::kSignaled || waited == platform::WaitResult::kAbandoned;
    if (state.load(std::memory_order_acquire) != kGuidReady) {
      state.store(kGuidGenerating, std::memory_order_release);
      CSeqIDGenerator().Generate(area);
      state.exchange(kGuidReady, std::memory_order_acq_rel);
      out.generated_here = true;
    }
    if (owned) shared->lock->Release();
  }
  out.bytes = BytesOf(area);
  return out;
}

}  // namespace ZKMacID
