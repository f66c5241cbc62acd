// The transport's running flag and outcome tasks; the event store, the worker pool and the
// retries are not part of this build yet.
#include "src/report/transport_mgr.h"

#include <string>

#include "foundation/logger.h"
#include "src/report/pharil_request.h"

TransportMgr& TransportMgr::GetInstance() {
  static TransportMgr* mgr = new TransportMgr();
  return *mgr;
}

void TransportMgr::Start() { running_.store(true); }

void TransportMgr::Stop() {
  if (stopped_) return;
  running_.store(false);
  stopped_ = true;
  VLOG("report transport stopped");
}

void TransportMgr::PostSucceed(const std::shared_ptr<PharilRequest>& request) {
  std::lock_guard<std::mutex> lock(posted_mutex_);
  posted_tasks_.push_back([this, request] { OnRequestSucceed(request); });
}

void TransportMgr::PostFailed(const std::shared_ptr<PharilRequest>& request) {
  std::lock_guard<std::mutex> lock(posted_mutex_);
  posted_tasks_.push_back([this, request] { OnRequestFailed(request); });
}

void TransportMgr::RunPostedTasks() {
  std::list<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    tasks.swap(posted_tasks_);
  }
  for (auto& task : tasks) task();
}

void TransportMgr::OnRequestSucceed(const std::shared_ptr<PharilRequest>& request) {
  utils::LogRequest("Request_Succeed", *request);
}

void TransportMgr::OnRequestFailed(const std::shared_ptr<PharilRequest>& request) {
  // The next attempt tells the host how many went before it.
  request->params["report_count"] = std::to_string(request->report_count);
  request->Pack();
  utils::LogRequest("Request_Failed", *request);
}
