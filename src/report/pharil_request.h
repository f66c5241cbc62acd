// One report event on its way to the report host: its code and parameters, the packed frame,
// and the transport's bookkeeping. Always held by shared ownership; uploaded on a pool worker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "src/report/tcp_uploader.h"

class PharilRequest : public std::enable_shared_from_this<PharilRequest> {
  struct Private {};

 public:
  // Use MakePharilRequest. Picks the uploader from the configuration and packs the payload.
  PharilRequest(Private, std::string event_code, std::map<std::string, std::string> params);

  // Up to three packing attempts; an empty payload when all fail.
  void Pack();
  // One upload attempt, whose outcome is posted to the transport manager.
  void Run_Request();
  // The attempt itself: counts it, uploads the payload to the report host and judges the answer.
  bool Attempt();
  // An empty answer is an acceptance, as is a verdict other than -1; an answer that cannot be
  // decoded is not (the event is tried again).
  bool CheckResponse(const std::string& response) const;

  int64_t row_id = 0;
  int64_t event_time = 0;
  int32_t report_count = 0;
  int32_t priority = 0;
  std::string event_code;
  std::string payload;
  std::map<std::string, std::string> params;
  std::shared_ptr<PharilUploader> uploader;

  friend std::shared_ptr<PharilRequest> MakePharilRequest(const std::string& event_code,
                                                          const std::map<std::string, std::string>& params);
};

std::shared_ptr<PharilRequest> MakePharilRequest(const std::string& event_code,
                                                 const std::map<std::string, std::string>& params);

namespace utils {
// One Info line about the request in the client's log: the tag, then its code, log id, event
// time and attempt count.
void LogRequest(const std::string& tag, const PharilRequest& request);
}  // namespace utils
