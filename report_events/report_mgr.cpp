// The report facade: deferral until the first hand-over has returned, then direct hand-over.
#include "report_events/report_mgr.h"

#include <chrono>
#include <exception>

#include <nlohmann/json.hpp>

#include "foundation/detached_thread.h"
#include "foundation/logger.h"
#include "platform/never_destroyed.h"
#include "src/report/pharil_client.h"

ReportMgr& ReportMgr::GetInstance() {
  static platform::NeverDestroyed<ReportMgr> mgr;  // used by detached threads up to process end
  return *mgr;
}

void ReportMgr::SetUp(const StableParams& stable, const VolatileParams& volatile_params) {
  {
    std::lock_guard lock(tables_mutex_);
    stable_params_ = stable;
    volatile_params_ = volatile_params;
  }
  set_up_.store(true);
}

void ReportMgr::Report(const std::string& event_name, const Params& params) noexcept {
  Notify(event_name, params);
  if (!set_up_.load()) {
    VLOG("report {} dropped: reporting is not set up", event_name);
    return;
  }
  if (ready_.load()) {
    HandOver(event_name, params);
    return;
  }
  try {
    Defer(event_name, params);
  } catch (const std::exception& e) {  // no memory for the copy
    VLOG("report {} lost: {}", event_name, e.what());
  }
}

void ReportMgr::Defer(const std::string& event_name, const Params& params) {
  std::unique_lock lock(deferred_mutex_);
  if (ready_.load()) {  // the last deferred event went through meanwhile
    lock.unlock();
    HandOver(event_name, params);
    return;
  }
  deferred_.push_back({event_name, params});
  if (draining_) return;  // the running hand-over takes it, in its turn
  bool started = false;
  try {
    started = StartDetachedThread("the report hand-over", [this] { DrainDeferred(); });
  } catch (const std::exception& e) {
    VLOG("cannot start the report hand-over: {}", e.what());
  }
  // Without a thread the event waits for the next report's thread, or for Uninit.
  draining_ = started;
}

void ReportMgr::DrainDeferred() {
  std::unique_lock lock(deferred_mutex_);
  while (!deferred_.empty()) {
    const Deferred next = std::move(deferred_.front());
    deferred_.pop_front();
    lock.unlock();
    HandOver(next.event_name, next.params);
    lock.lock();
  }
  ready_.store(true);
  draining_ = false;
  deferred_cv_.notify_all();
}

void ReportMgr::Uninit() {
  std::deque<Deferred> left;
  {
    std::unique_lock lock(deferred_mutex_);
    const auto wait = std::chrono::milliseconds(PharilClient::config().uninit_wait_ms);
    deferred_cv_.wait_for(lock, wait, [this] { return !draining_; });
    // A hand-over still running keeps its events; what no thread took goes now.
    if (!draining_) left.swap(deferred_);
  }
  for (const Deferred& event : left) HandOver(event.event_name, event.params);
  ready_.store(true);
  StopReportWarmUp(std::chrono::milliseconds(PharilClient::config().uninit_wait_ms));
  PharilClient::UninitSDK();
}

void ReportMgr::HandOver(const std::string& event_name, const Params& params) noexcept {
  try {
    PharilClient::Report(event_name, params, Pharil::kPriorityNormal);
    VLOG("report {} {}", event_name,
         nlohmann::json(params).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (const std::exception& e) {
    VLOG("report {} dropped: {}", event_name, e.what());
  } catch (...) {
    VLOG("report {} dropped", event_name);
  }
}

void ReportMgr::Notify(const std::string& event_name, const Params& params) noexcept {
  try {
    Observer observer;
    {
      std::lock_guard lock(observer_mutex_);
      observer = observer_;
    }
    if (observer) observer(event_name, params);
  } catch (...) {  // an observer belongs to a test; it never costs the caller the report
  }
}

void ReportMgr::SetObserver(Observer observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = std::move(observer);
}
