// Detached threads for handlers and query answers, at most a fixed number alive at once, so that a
// flood of packets cannot exhaust the process. Whatever a body throws is caught and logged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace ipc {

class HandlerThreads {
 public:
  explicit HandlerThreads(size_t cap);

  // Starts `body` on a detached thread once fewer than the cap are alive, waiting up to `wait` for
  // one to end; false when none ended in time or no thread could be started.
  bool Start(std::function<void()> body, std::chrono::milliseconds wait);

  size_t live() const;
  // The most that were ever alive at once.
  size_t peak() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable ended;
    size_t cap;
    size_t live = 0;
    size_t peak = 0;
  };
  std::shared_ptr<State> state_;  // shared with the threads, which may outlive this object
};

}  // namespace ipc
