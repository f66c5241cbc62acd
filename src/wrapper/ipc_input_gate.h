// The link between the IPC layer's handler threads and one front end: the handlers stay
// registered for the life of the process, the gate decides whether a call still reaches it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

class IInstallNotify;

class IpcInputGate {
 public:
  explicit IpcInputGate(IInstallNotify* target) : target_(target) {}

  // Runs fn on the front end unless the gate is closed; false when it did not run.
  template <typename Fn>
  bool Call(Fn&& fn) {
    IInstallNotify* target = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!target_) return false;
      target = target_;
      ++in_flight_;
    }
    Inside().push_back(this);
    struct Leave {
      IpcInputGate* gate;
      ~Leave() {
        auto& inside = Inside();
        inside.erase(std::find(inside.begin(), inside.end(), gate));
        std::lock_guard lock(gate->mutex_);
        --gate->in_flight_;
        gate->idle_.notify_all();
      }
    } leave{this};
    fn(*target);
    return true;
  }

  // Lets no further call through and waits for the running ones on other threads.
  void Close() {
    const auto own = std::count(Inside().begin(), Inside().end(), this);
    std::unique_lock lock(mutex_);
    target_ = nullptr;
    idle_.wait(lock, [&] { return in_flight_ <= own; });
  }

 private:
  // The gates the current thread is calling through (a handler may end its own front end).
  static std::vector<const IpcInputGate*>& Inside() {
    thread_local std::vector<const IpcInputGate*> inside;
    return inside;
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  IInstallNotify* target_;
  long in_flight_ = 0;
};
