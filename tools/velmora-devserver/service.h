// The routes of the stand-in service: API replies from a folder, static files with HEAD and
// Range, the control endpoints, and the fault switches and request log applied to them all.
#pragma once

#include <filesystem>
#include <string>

#include <httplib.h>

#include "tools/velmora-devserver/fault_rules.h"
#include "tools/velmora-devserver/request_log.h"
#include "tools/velmora-devserver/server_state.h"

namespace devserver {

struct ServiceFolders {
  std::filesystem::path replies;  // "/a/b" answered from <replies>/a/b or <replies>/a/b.json
  std::filesystem::path files;    // "/files/x" served from <files>/x
  std::filesystem::path uploads;  // log uploads kept as <uploads>/<remote_path>
};

class Service {
 public:
  Service(ServiceFolders folders, FaultSwitches& faults, RequestLog& log, ServerState& state)
      : folders_(std::move(folders)), faults_(faults), log_(log), state_(state) {}

  // Registers the routes on one listening server ("https" or "http" goes into the log).
  void Install(httplib::Server& server, const std::string& scheme);

 private:
  void AnswerApi(const httplib::Request& req, httplib::Response& res);
  void AnswerFile(const httplib::Request& req, httplib::Response& res);
  void AnswerLogUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

  ServiceFolders folders_;
  FaultSwitches& faults_;
  RequestLog& log_;
  ServerState& state_;
};

}  // namespace devserver
