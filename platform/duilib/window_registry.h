// Every window handle of the process: which thread's queue a window belongs to, whether it is
// still alive, its class, owner and visibility. Posting goes through here, so a post to a window
// that is gone fails instead of reaching freed memory.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/duilib/message_queue.h"
#include "platform/duilib/ui_defs.h"

namespace DuiLib {
class WindowImplBase;
}

namespace DuiLib::detail {

struct WindowRecord {
  std::u16string class_name;
  // The kit window, touched only on its own thread; null for another process's window.
  WindowImplBase* window = nullptr;
  std::shared_ptr<MessageQueue> queue;
  HWND owner = nullptr;
  uint32_t thread_id = 0;
  bool alive = true;
  bool visible = false;
  bool enabled = true;
  // A frame of it has been shown (presented by the back-end).
  bool painted = false;
  // Another process's window on the display (its native id).
  uint64_t foreign_id = 0;
};

class WindowRegistry {
 public:
  static WindowRegistry& Get();

  // A new window of the calling thread.
  HWND Add(std::u16string class_name, WindowImplBase* window, HWND owner);
  // A handle for another process's window; the same native id gives the same handle.
  HWND AddForeign(std::u16string class_name, uint64_t foreign_id);

  // Queues the message for the window's thread; false when the window is gone or foreign.
  bool Post(HWND hwnd, QueuedMessage message);
  // Marks the window gone and hands back what was still queued for it: no post gets in after.
  std::vector<QueuedMessage> Kill(HWND hwnd);

  bool IsAlive(HWND hwnd) const;
  std::optional<WindowRecord> Find(HWND hwnd) const;
  // The window when it is alive and belongs to the calling thread.
  WindowImplBase* Local(HWND hwnd) const;
  // Changes a live record under the lock and wakes the waiters of WaitFor.
  void Update(HWND hwnd, const std::function<void(WindowRecord&)>& change);

  // A live, visible window of the class; this process's kit windows before foreign ones.
  HWND FindByClass(std::u16string_view class_name) const;
  // Blocks until a kit window of the class is visible and has been painted.
  HWND WaitFor(std::u16string_view class_name);
  // Blocks until the window is gone.
  void WaitGone(HWND hwnd);
  // Live windows that the window owns (its modal boxes).
  std::vector<HWND> OwnedBy(HWND owner) const;
  // Live kit windows of the calling thread.
  std::vector<HWND> OfThisThread() const;
  // Live kit windows of every thread, in creation order.
  std::vector<HWND> All() const;

  // Wakes every UI thread's loop (the hand-driven clock moved).
  void WakeAll();

 private:
  WindowRegistry() = default;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uintptr_t next_ = 0x1000;
  std::map<HWND, WindowRecord> records_;
};

}  // namespace DuiLib::detail
