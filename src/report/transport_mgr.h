// The reporting client's engine room: one transport thread takes in new report events, stores
// them in the event store, hands them to the worker pool and applies each upload's outcome
// (delete, retry at once, or park for the back-off), reloading parked events as they fall due.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "src/report/report_clock.h"

class PharilRequest;
class RequestStorage;

class TransportMgr {
 public:
  static TransportMgr& GetInstance();

  // Starts the transport thread and the workers; returns once the event store is set up (or
  // given up). A second start while running does nothing.
  void Start();
  // Clears the running flag, waits at most the configured wait for the queued and in-flight
  // events to drain, ends the transport thread and joins the workers. A second call does
  // nothing. Must not run on the transport thread or a worker.
  void Stop();
  // True from Start until Stop begins.
  bool running() const { return running_.load(); }

  // An event from PharilClient::Report: written to the event store before it returns, then
  // queued for the transport thread; once the transport loop has ended, stored parked for the
  // next process instead.
  void AddRequest(const std::shared_ptr<PharilRequest>& request);

  // Called by a worker at the end of an upload: queues the outcome for the transport thread.
  void PostSucceed(const std::shared_ptr<PharilRequest>& request);
  void PostFailed(const std::shared_ptr<PharilRequest>& request);
  // Runs the posted outcome tasks in posting order (the transport thread's first step).
  void RunPostedTasks();

  // The clocks of the next Start (tests give a clock of their own).
  void SetClock(std::shared_ptr<const ReportClock> clock);

  TransportMgr(const TransportMgr&) = delete;
  TransportMgr& operator=(const TransportMgr&) = delete;

 private:
  TransportMgr() = default;
  void Run();
  void InitDB();
  void StoreNewRequests();
  void ReloadPending();
  void RemoveInFlight(const std::shared_ptr<PharilRequest>& request);
  void OnRequestSucceed(const std::shared_ptr<PharilRequest>& request);
  void OnRequestFailed(const std::shared_ptr<PharilRequest>& request);
  void SignalDone();
  bool WaitDone(int32_t timeout_ms);
  void StopFromExit();

  std::atomic<bool> db_inited_{false};
  bool stopped_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> exiting_{false};
  // done_event: manual-reset, signalled when a stop request finds nothing waiting or in flight.
  std::mutex done_mutex_;
  std::condition_variable done_cond_;
  bool done_ = false;
  // Wakes the transport thread out of its pause between passes when a stop begins.
  std::mutex wake_mutex_;
  std::condition_variable wake_cond_;
  std::thread thread_;
  std::mutex posted_mutex_;
  std::mutex new_mutex_;
  std::list<std::function<void()>> posted_tasks_;
  std::list<std::shared_ptr<PharilRequest>> new_requests_;
  bool loop_ended_ = false;  // under new_mutex_: late events go straight to the store
  std::list<std::shared_ptr<PharilRequest>> waiting_;
  std::list<std::shared_ptr<PharilRequest>> in_flight_;
  std::shared_ptr<RequestStorage> storage_;
  std::shared_ptr<const ReportClock> clock_ = SystemReportClock();
  bool reload_timed_ = false;
  int64_t last_reload_ns_ = 0;
};
