// One UI thread's queue and timers.
#include "platform/duilib/message_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/duilib/ui_clock.h"

namespace DuiLib::detail {
namespace {

// Keeps one thread's posted messages and timers, with an eventfd that ends its wait. Push may be
// called from other threads: it appends under mutex_ and then wakes the owner. The timer list is
// not locked, so the timer methods belong on the owning thread. Timers post no messages; the loop
// fetches expired ones with TakeDue and gets its sleeping time from UntilNextDue.
constexpr int64_t kMinimumTimerPeriodMs = 10;

}  // namespace

MessageQueue::MessageQueue()
    : owner_(std::this_thread::get_id()), event_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (event_fd_ < 0) std::abort();  // a UI thread without a wake-up cannot run at all
}

MessageQueue::~MessageQueue() { close(event_fd_); }

const std::shared_ptr<MessageQueue>& MessageQueue::Current() {
  // Created on a thread's first call. Whoever copies the shared pointer keeps the queue alive
  // after that thread ends.
  thread_local const std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  return queue;
}

void MessageQueue::Push(QueuedMessage message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  // Done after the lock is released, so the woken thread does not run straight into a held mutex.
  Wake();
}

void MessageQueue::Wake() {
  const uint64_t one = 1;
  (void)!write(event_fd_, &one, sizeof one);
}

std::optional<QueuedMessage> MessageQueue::Pop() {
  std::lock_guard lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  QueuedMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

// Removes one window's messages and returns them in posting order; the others keep their order
// too.
std::vector<QueuedMessage> MessageQueue::TakeFor(HWND hwnd) {
  std::vector<QueuedMessage> taken;
  std::lock_guard lock(mutex_);
  for (auto it = messages_.begin(); it != messages_.end();) {
    if (it->hwnd == hwnd) {
      taken.push_back(std::move(*it));
      it = messages_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void MessageQueue::Wait(int timeout_ms, int extra_fd) {
  {
    std::lock_guard lock(mutex_);
    // A Push between this check and the poll is not lost: its eventfd write stays readable and
    // ends the poll at once.
    if (!messages_.empty()) return;
  }
  pollfd fds[2] = {{event_fd_, POLLIN, 0}, {extra_fd, POLLIN, 0}};
  const int rc = poll(fds, extra_fd >= 0 ? 2 : 1, timeout_ms);
  if (rc > 0 && (fds[0].revents & POLLIN)) {
    // One read resets the counter, however many wakes were added up. Left unread, it would make
    // each later poll return immediately. The extra descriptor is left for its owner to read.
    uint64_t count = 0;
    (void)!read(event_fd_, &count, sizeof count);
  }
}

void MessageQueue::SetTimer(HWND hwnd, const void* control, UINT id, UINT period_ms) {
  // Periods below 10 ms, including 0, are raised to 10.
  const int64_t period = std::max<int64_t>(period_ms, kMinimumTimerPeriodMs);
  // A timer with the same window, control and id is replaced, and its countdown starts again.
  KillTimer(hwnd, control, id);
  timers_.push_back({hwnd, control, id, period, NowMs() + period});
}

bool MessageQueue::KillTimer(HWND hwnd, const void* control, UINT id) {
  const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) {
    return t.hwnd == hwnd && t.control == control && t.id == id;
  });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void MessageQueue::KillTimers(HWND hwnd, const void* control) {
  // A null control matches all timers of the window.
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && (!control || t.control == control); });
}

std::vector<DueTimer> MessageQueue::TakeDue(int64_t now) {
  std::vector<DueTimer> due;
  for (Timer& t : timers_) {
    if (t.due > now) continue;
    due.push_back({t.hwnd, t.control, t.id});
    // Counted from now and not from the missed time, so late ticks are not made up: with period
    // 100, due at 1000 and asked at 1250, it fires once and is next due at 1350.
    t.due = now + t.period;
  }
  return due;
}

std::optional<int64_t> MessageQueue::UntilNextDue(int64_t now) const {
  std::optional<int64_t> next;
  for (const Timer& t : timers_) {
    // An overdue timer gives 0, never a negative wait, which poll would take as no limit.
    const int64_t wait = std::max<int64_t>(0, t.due - now);
    if (!next || wait < *next) next = wait;
  }
  return next;
}

}  // namespace DuiLib::detail
