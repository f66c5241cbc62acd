// The process's window handles.
#include "platform/duilib/window_registry.h"

#include <set>

#include "platform/thread_ids.h"

namespace DuiLib::detail {

// The registry is allocated once and not deleted, so threads and static objects still running at
// process exit can use it.
WindowRegistry& WindowRegistry::Get() {
  static WindowRegistry* registry = new WindowRegistry();
  return *registry;
}

// Handles count up from 0x1000 and records stay in the map after Kill, so a handle is not reused
// and a stale one can't name a newer window. The calling thread's queue becomes the window's
// queue.
HWND WindowRegistry::Add(std::u16string class_name, WindowImplBase* window, HWND owner) {
  std::lock_guard lock(mutex_);
  const HWND hwnd = reinterpret_cast<HWND>(next_++);
  WindowRecord& r = records_[hwnd];
  r.class_name = std::move(class_name);
  r.window = window;
  r.queue = MessageQueue::Current();
  r.owner = owner;
  r.thread_id = platform::CurrentThreadId();
  changed_.notify_all();
  return hwnd;
}

// The record gets neither a window nor a queue, which is why Post refuses it and All leaves it
// out.
HWND WindowRegistry::AddForeign(std::u16string class_name, uint64_t foreign_id) {
  std::lock_guard lock(mutex_);
  for (auto& [hwnd, r] : records_)
    if (r.foreign_id == foreign_id) {
      r.alive = true;
      return hwnd;
    }
  const HWND hwnd = reinterpret_cast<HWND>(next_++);
  WindowRecord& r = records_[hwnd];
  r.class_name = std::move(class_name);
  r.foreign_id = foreign_id;
  return hwnd;
}

// The alive check and the push happen under one lock, the same one Kill holds while it empties the
// queue. A message is therefore either among those Kill returns or refused here.
bool WindowRegistry::Post(HWND hwnd, QueuedMessage message) {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(hwnd);
  if (it == records_.end() || !it->second.alive || !it->second.queue) return false;
  message.hwnd = hwnd;
  it->second.queue->Push(std::move(message));
  return true;
}

// The record stays behind with alive false so that late lookups get a clear answer. A second Kill
// returns an empty list.
std::vector<QueuedMessage> WindowRegistry::Kill(HWND hwnd) {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(hwnd);
  if (it == records_.end() || !it->second.alive) return {};
  it->second.alive = false;
  it->second.visible = false;
  it->second.window = nullptr;
  std::vector<QueuedMessage> pending;
  if (it->second.queue) pending = it->second.queue->TakeFor(hwnd);
  it->second.queue.reset();
  changed_.notify_all();
  return pending;
}

bool WindowRegistry::IsAlive(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(hwnd);
  return it != records_.end() && it->second.alive;
}

// Returns a copy taken under the lock, so it can be out of date at once. A dead window still has a
// record; check alive.
std::optional<WindowRecord> WindowRegistry::Find(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(hwnd);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

// Threads are told apart by their message queue: a window is local when its queue is the caller's
// own.
WindowImplBase* WindowRegistry::Local(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(hwnd);
  if (it == records_.end() || !it->second.alive || it->second.queue != MessageQueue::Current()) return nullptr;
  return it->second.window;
}

// change runs with the mutex held, and the mutex isn't recursive, so it must not call back into
// the registry.
void WindowRegistry::Update(HWND hwnd, const std::function<void(WindowRecord&)>& change) {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(hwnd);
  if (it == records_.end() || !it->second.alive) return;
  change(it->second);
  changed_.notify_all();
}

HWND WindowRegistry::FindByClass(std::u16string_view class_name) const {
  std::lock_guard lock(mutex_);
  HWND foreign = nullptr;
  for (const auto& [hwnd, r] : records_) {
    if (!r.alive || r.class_name != class_name) continue;
    // A visible kit window wins at once, while a foreign match is only remembered until the whole
    // map has been searched.
    if (r.window && r.visible) return hwnd;
    if (r.foreign_id && !foreign) foreign = hwnd;
  }
  return foreign;
}

// The condition is tested before sleeping, so a window that is already up returns immediately.
// There is no timeout.
HWND WindowRegistry::WaitFor(std::u16string_view class_name) {
  std::unique_lock lock(mutex_);
  HWND found = nullptr;
  changed_.wait(lock, [&] {
    for (const auto& [hwnd, r] : records_)
      if (r.alive && r.window && r.visible && r.painted && r.class_name == class_name) {
        found = hwnd;
        return true;
      }
    return false;
  });
  return found;
}

// Returns as soon as Kill has marked the handle; the window's thread may still be in
// OnFinalMessage. An unknown handle counts as gone.
void WindowRegistry::WaitGone(HWND hwnd) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    const auto it = records_.find(hwnd);
    return it == records_.end() || !it->second.alive;
  });
}

std::vector<HWND> WindowRegistry::OwnedBy(HWND owner) const {
  std::lock_guard lock(mutex_);
  std::vector<HWND> out;
  for (const auto& [hwnd, r] : records_)
    if (r.alive && r.owner == owner && owner) out.push_back(hwnd);
  return out;
}

std::vector<HWND> WindowRegistry::OfThisThread() const {
  std::lock_guard lock(mutex_);
  std::vector<HWND> out;
  for (const auto& [hwnd, r] : records_)
    if (r.alive && r.window && r.queue == MessageQueue::Current()) out.push_back(hwnd);
  return out;
}

std::vector<HWND> WindowRegistry::All() const {
  std::lock_guard lock(mutex_);
  std::vector<HWND> out;
  for (const auto& [hwnd, r] : records_)
    if (r.alive && r.window) out.push_back(hwnd);
  return out;
}

void WindowRegistry::WakeAll() {
  std::lock_guard lock(mutex_);
  // Several windows can share a queue; the set makes sure each queue is woken once.
  std::set<MessageQueue*> woken;
  for (auto& [hwnd, r] : records_)
    if (r.alive && r.queue && woken.insert(r.queue.get()).second) r.queue->Wake();
}

}  // namespace DuiLib::detail
