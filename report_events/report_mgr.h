// The report facade: every subsystem sends its events through ReportMgr::Report.
// Until the reporting client is built in, events go to the log only.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/never_destroyed.h"

class ReportMgr {
 public:
  static ReportMgr& GetInstance();

  // Hands the event over; never fails towards the caller and never waits for the service.
  void Report(const std::string& event_name, const std::map<std::string, std::string>& params);

  // Sees every event as it is handed over (tests watch the events through it).
  using Observer = std::function<void(const std::string&, const std::map<std::string, std::string>&)>;
  void SetObserver(Observer observer);

  ReportMgr(const ReportMgr&) = delete;
  ReportMgr& operator=(const ReportMgr&) = delete;

 private:
  friend class platform::NeverDestroyed<ReportMgr>;
  ReportMgr() = default;

  std::mutex mutex_;
  Observer observer_;
};
