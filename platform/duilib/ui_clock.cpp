// The kit's clock.
#include "platform/duilib/ui_clock.h"

#include <atomic>
#include <chrono>

#include "platform/duilib/window_registry.h"

namespace DuiLib::detail {
namespace {

// Gives the kit its time in milliseconds, from the steady clock until UseManualClock switches to a
// counter that only AdvanceManualClock moves.
std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manual_now{0};

}  // namespace

int64_t NowMs() {
  if (g_manual.load()) return g_manual_now.load();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ClockIsManual() { return g_manual.load(); }

void UseManualClock() { g_manual = true; }

void AdvanceManualClock(int64_t ms) {
  g_manual_now += ms;
  // Wakes waiting loops, which could not otherwise notice that the counter moved.
  WindowRegistry::Get().WakeAll();
}

}  // namespace DuiLib::detail
