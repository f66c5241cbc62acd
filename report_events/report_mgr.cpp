// Report facade with a logging body: the reporting client is not part of the program yet.
#include "report_events/report_mgr.h"

#include <nlohmann/json.hpp>

#include "foundation/logger.h"
#include "platform/never_destroyed.h"

ReportMgr& ReportMgr::GetInstance() {
  static platform::NeverDestroyed<ReportMgr> mgr;  // used by detached threads up to process end
  return *mgr;
}

void ReportMgr::Report(const std::string& event_name, const std::map<std::string, std::string>& params) {
  nlohmann::json j(params);
  VLOG("report {} {}", event_name, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  Observer observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer(event_name, params);
}

void ReportMgr::SetObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}
