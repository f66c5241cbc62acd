// Capped detached threads.
#include "ipc/handler_threads.h"

#include <exception>
#include <system_error>
#include <thread>

#include "foundation/logger.h"

namespace ipc {

// Counts running bodies in a state block that each thread co-owns. A start waits for room, takes a
// slot under the mutex and launches the thread, which gives the slot back and wakes one waiting
// start when its body ends or throws.
HandlerThreads::HandlerThreads(size_t cap) : state_(std::make_shared<State>()) { state_->cap = cap; }

bool HandlerThreads::Start(std::function<void()> body, std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->ended.wait_for(lock, wait, [&] { return state_->live < state_->cap; })) return false;
    // Taken before the thread exists, so that callers arriving together cannot all pass the test
    // and exceed the cap.
    ++state_->live;
    if (state_->live > state_->peak) state_->peak = state_->live;
  }
  try {
    std::thread([state = state_, body = std::move(body)] {
      try {
        body();
      } catch (const std::exception& e) {
        VLOG("ipc handler failed: {}", e.what());
      } catch (...) {
        VLOG("ipc handler failed with an unknown exception");
      }
      std::lock_guard lock(state->mutex);
      --state->live;
      state->ended.notify_one();
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    VLOG("ipc handler thread not started: {}", e.what());
    std::lock_guard lock(state_->mutex);
    // No thread came into being to give the slot back, so it is returned here.
    --state_->live;
    return false;
  }
}

size_t HandlerThreads::live() const {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

size_t HandlerThreads::peak() const {
  std::lock_guard lock(state_->mutex);
  return state_->peak;
}

}  // namespace ipc
