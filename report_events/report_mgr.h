// The report facade: every subsystem sends its events through ReportMgr::Report.
// Until the reporting client is built in, events go to the log only.
#pragma once

#include <map>
#include <string>

class ReportMgr {
 public:
  static ReportMgr& GetInstance();

  // Hands the event over; never fails towards the caller and never waits for the service.
  void Report(const std::string& event_name, const std::map<std::string, std::string>& params);

  ReportMgr(const ReportMgr&) = delete;
  ReportMgr& operator=(const ReportMgr&) = delete;

 private:
  ReportMgr() = default;
};
