// The message queue of one UI thread: any thread posts to it, only its own thread reads it. It
// also holds that thread's timers, which every message loop of the thread fires, nested ones too.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/duilib/ui_defs.h"

namespace DuiLib::detail {

struct QueuedMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  // Kit work to run on the window's thread in place of a message (cross-thread calls, drivers).
  std::function<void()> task;
};

struct DueTimer {
  HWND hwnd;
  const void* control;
  UINT id;
};

class MessageQueue {
 public:
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The calling thread's queue, made on first use.
  static const std::shared_ptr<MessageQueue>& Current();
  std::thread::id owner() const { return owner_; }

  // Any thread.
  void Push(QueuedMessage message);
  void Wake();

  // Owner thread only.
  std::optional<QueuedMessage> Pop();
  // Takes out every message still queued for the window.
  std::vector<QueuedMessage> TakeFor(HWND hwnd);
  // Blocks until a post or a wake, until extra_fd is readable (when >= 0), or for timeout_ms
  // (no limit when negative).
  void Wait(int timeout_ms, int extra_fd);

  // Timers, owner thread only. A timer of the same window, control and id is replaced. A period
  // below the system's minimum (10 ms) runs at the minimum. Like Windows, a timer that fell
  // behind fires once, not once per period missed.
  void SetTimer(HWND hwnd, const void* control, UINT id, UINT period_ms);
  bool KillTimer(HWND hwnd, const void* control, UINT id);
  void KillTimers(HWND hwnd, const void* control = nullptr);
  // Timers due at `now`, each rescheduled one period after `now`.
  std::vector<DueTimer> TakeDue(int64_t now);
  // Milliseconds until the next timer is due (0 when one is due), nullopt without timers.
  std::optional<int64_t> UntilNextDue(int64_t now) const;

 private:
  struct Timer {
    HWND hwnd;
    const void* control;
    UINT id;
    int64_t period;
    int64_t due;
  };

  const std::thread::id owner_;
  const int event_fd_;
  std::mutex mutex_;
  std::deque<QueuedMessage> messages_;
  std::vector<Timer> timers_;
};

}  // namespace DuiLib::detail
