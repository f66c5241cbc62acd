// What every connection of the server shares: the stop flag and the time of the last activity
// (the idle time-out counts from it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace devserver {

class ServerState {
 public:
  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void Touch() { last_activity_ms_.store(NowMs()); }
  int64_t IdleMs() const { return NowMs() - last_activity_ms_.load(); }

  void RequestStop() { stopping_.store(true); }
  bool stopping() const { return stopping_.load(); }

  // Sleeps for ms (forever when ms <= 0) or until the server stops; false when it stopped.
  bool Sleep(int64_t ms) {
    const int64_t until = NowMs() + ms;
    while (!stopping()) {
      const int64_t left = ms > 0 ? until - NowMs() : 50;
      if (left <= 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 50 ? left : 50));
      Touch();
    }
    return false;
  }

 private:
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> last_activity_ms_{NowMs()};
};

}  // namespace devserver
