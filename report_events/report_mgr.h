// The report facade: every subsystem sends its events through ReportMgr::Report, which hands
// them to the reporting client. Until one event has gone through the client, events are handed
// over by a thread of the facade's own, in the order they came, so that the first run of the
// slow parameter getters never holds up a caller; from then on on the caller's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/never_destroyed.h"
#include "report_events/report_params.h"

class ReportMgr {
 public:
  using Params = std::map<std::string, std::string>;

  static ReportMgr& GetInstance();

  // From start-up (InitReport), once the client is set up: the tables the client was given.
  // Events reported before are dropped (nothing is set up to take them).
  void SetUp(const StableParams& stable, const VolatileParams& volatile_params);

  // Hands the event over. Returns at once, never throws, and never fails towards the caller,
  // who keeps both arguments; every event made after SetUp reaches the client unless the
  // process dies before it is handed over.
  void Report(const std::string& event_name, const Params& params) noexcept;

  // At shut-down: hands over what is still waiting (for at most the client's stop wait if a
  // hand-over is in progress), ends the warm-up (as long again for a step under way), then
  // stops the client. Later events still go to the client, which keeps them for the next process.
  void Uninit();

  // Whether events now go to the client on the caller's thread.
  bool HandsOverDirectly() const { return ready_.load(); }

  // Sees every event as it is reported, on the caller's thread (tests watch the events through it).
  using Observer = std::function<void(const std::string&, const Params&)>;
  void SetObserver(Observer observer);

  ReportMgr(const ReportMgr&) = delete;
  ReportMgr& operator=(const ReportMgr&) = delete;

 private:
  friend class platform::NeverDestroyed<ReportMgr>;
  ReportMgr() = default;

  struct Deferred {
    std::string event_name;
    Params params;
  };

  void HandOver(const std::string& event_name, const Params& params) noexcept;
  void Defer(const std::string& event_name, const Params& params);
  void DrainDeferred();
  void Notify(const std::string& event_name, const Params& params) noexcept;

  std::atomic<bool> set_up_{false};
  // Set once a deferred event has returned from the client with nothing else waiting; never
  // cleared.
  std::atomic<bool> ready_{false};

  std::mutex deferred_mutex_;
  std::condition_variable deferred_cv_;
  std::deque<Deferred> deferred_;
  bool draining_ = false;  // under deferred_mutex_: a thread is handing the deferred events over

  std::mutex tables_mutex_;
  StableParams stable_params_;
  VolatileParams volatile_params_;

  std::mutex observer_mutex_;
  Observer observer_;
};
