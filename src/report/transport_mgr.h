// The reporting client's transport, as far as the report request and shut-down use it: the
// running flag the uploader chooses its time-outs by, and the outcome tasks that workers post.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class PharilRequest;

class TransportMgr {
 public:
  static TransportMgr& GetInstance();

  // Sets the running flag (a second start does nothing).
  void Start();
  // Stops the transport; a second call does nothing.
  void Stop();
  // True from Start until Stop begins.
  bool running() const { return running_.load(); }

  // Called by a worker at the end of an upload: queues the outcome for the transport thread.
  void PostSucceed(const std::shared_ptr<PharilRequest>& request);
  void PostFailed(const std::shared_ptr<PharilRequest>& request);
  // Runs the posted outcome tasks in posting order (the transport thread's first step).
  void RunPostedTasks();

 private:
  TransportMgr() = default;
  void OnRequestSucceed(const std::shared_ptr<PharilRequest>& request);
  void OnRequestFailed(const std::shared_ptr<PharilRequest>& request);

  bool stopped_ = false;
  std::atomic<bool> running_{false};
  std::mutex posted_mutex_;
  std::list<std::function<void()>> posted_tasks_;
};
