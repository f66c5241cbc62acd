// The transport thread's passes: outcomes first, then intake and reloads, then dispatch to the
// pool; bookkeeping of waiting and in-flight events happens on this thread only.
#include "src/report/transport_mgr.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "src/report/pharil_client.h"
#include "src/report/pharil_request.h"
#include "src/report/request_storage.h"
#include "src/report/task_pool.h"
#include "src/report/utils/log/log.h"

namespace {

constexpr auto kPassPause = std::chrono::milliseconds(300);
// While stopping, passes follow each other without the pause; this only keeps a pass that has
// nothing to do from spinning until the next outcome comes in.
constexpr auto kStoppingPassWait = std::chrono::milliseconds(10);
constexpr int64_t kReloadIntervalSeconds = 5;
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr int32_t kAttemptsInARow = 3;

}  // namespace

TransportMgr& TransportMgr::GetInstance() {
  // Never destroyed: reports made by detached threads at process exit still find it.
  static TransportMgr* mgr = new TransportMgr();
  return *mgr;
}

void TransportMgr::SetClock(std::shared_ptr<const ReportClock> clock) { clock_ = std::move(clock); }

void TransportMgr::Start() {
  if (running_.exchange(true)) return;
  // A transport started again after a stop starts afresh; what the stopped one held stays in
  // the store. Events reported before the start stay queued.
  stopped_ = false;
  exiting_.store(false);
  db_inited_.store(false);
  {
    std::lock_guard lock(done_mutex_);
    done_ = false;
  }
  {
    std::lock_guard lock(posted_mutex_);
    posted_tasks_.clear();
  }
  {
    std::lock_guard lock(new_mutex_);
    loop_ended_ = false;
  }
  waiting_.clear();
  in_flight_.clear();
  reload_timed_ = false;
  thread_ = std::thread(&TransportMgr::Run, this);
  TaskPool::Stop();
  TaskPool::Start();
  std::unique_lock lock(done_mutex_);
  done_cond_.wait(lock, [&] { return db_inited_.load(); });
}

void TransportMgr::Stop() {
  if (stopped_) return;
  running_.store(false);
  {
    std::lock_guard lock(wake_mutex_);
  }
  wake_cond_.notify_all();
  // Without a transport thread there is nothing to drain and nobody to say so.
  if (thread_.joinable()) WaitDone(PharilClient::config().uninit_wait_ms);
  exiting_.store(true);
  {
    std::lock_guard lock(wake_mutex_);
  }
  wake_cond_.notify_all();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    thread_.join();
    thread_ = std::thread();
  }
  TaskPool::Stop();
  stopped_ = true;
}

void TransportMgr::AddRequest(const std::shared_ptr<PharilRequest>& request) {
  std::lock_guard lock(new_mutex_);
  // The event is on disk before the caller goes on, so a process killed from now on still
  // leaves it to the next one; once nobody takes the intake in any more, it waits there parked.
  int64_t row_id = 0;
  if (storage_ && storage_->RecordRequest(request, loop_ended_ ? 0 : 1, &row_id)) request->row_id = row_id;
  if (!loop_ended_) new_requests_.push_back(request);
}

void TransportMgr::PostSucceed(const std::shared_ptr<PharilRequest>& request) {
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    posted_tasks_.push_back([this, request] { OnRequestSucceed(request); });
  }
  {
    std::lock_guard lock(wake_mutex_);
  }
  wake_cond_.notify_all();
}

void TransportMgr::PostFailed(const std::shared_ptr<PharilRequest>& request) {
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    posted_tasks_.push_back([this, request] { OnRequestFailed(request); });
  }
  {
    std::lock_guard lock(wake_mutex_);
  }
  wake_cond_.notify_all();
}

void TransportMgr::RunPostedTasks() {
  std::list<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    tasks.swap(posted_tasks_);
  }
  for (auto& task : tasks) task();
}

void TransportMgr::Run() {
  InitDB();
  while (true) {
    RunPostedTasks();
    if (running_.load()) {
      StoreNewRequests();
      ReloadPending();
    }
    while (!waiting_.empty() && in_flight_.size() < TaskPool::PoolSize()) {
      in_flight_.push_back(waiting_.front());
      waiting_.pop_front();
      TaskPool::Post(in_flight_.back());
    }
    if (running_.load()) {
      std::unique_lock lock(wake_mutex_);
      wake_cond_.wait_for(lock, kPassPause, [&] { return !running_.load(); });
    } else {
      StoreNewRequests();
      if (waiting_.empty() && in_flight_.empty()) {
        SignalDone();
        break;
      }
      std::unique_lock lock(wake_mutex_);
      wake_cond_.wait_for(lock, kStoppingPassWait, [&] {
        std::lock_guard posted(posted_mutex_);
        return exiting_.load() || !posted_tasks_.empty();
      });
    }
    if (exiting_.load()) break;
  }
  // What came in after the last pass is neither sent nor queued: it waits in the store for
  // the next process, as does everything reported from now on.
  std::lock_guard lock(new_mutex_);
  for (const auto& request : new_requests_) {
    if (!storage_) break;
    int64_t row_id = 0;
    if (request->row_id != 0)
      storage_->UpdateFailedRequest(request);  // parked, so that any process may send it
    else if (storage_->RecordRequest(request, 0, &row_id))
      request->row_id = row_id;
  }
  new_requests_.clear();
  loop_ended_ = true;
}

void TransportMgr::InitDB() {
  const PharilConfig& config = PharilClient::config();
  std::shared_ptr<RequestStorage> storage;
  if (config.use_storage != 0) {
    storage = std::make_shared<RequestStorage>(clock_);
    if (!storage->Init(config.db_folder, config)) {
      PHARIL_LOG(Pharil::kLogError, "TransportMgr::InitDB") << "Storage init failed";
      storage.reset();
    }
  }
  {
    std::lock_guard lock(new_mutex_);  // reporting threads store at intake
    storage_ = std::move(storage);
  }
  {
    std::lock_guard lock(done_mutex_);
    db_inited_.store(true);
  }
  done_cond_.notify_all();
}

void TransportMgr::StoreNewRequests() {
  std::list<std::shared_ptr<PharilRequest>> taken;
  {
    std::lock_guard lock(new_mutex_);
    taken.swap(new_requests_);
  }
  for (const auto& request : taken) {
    // Stored at intake; one the store refused then is tried once more.
    if (storage_ && request->row_id == 0) {
      int64_t row_id = 0;
      storage_->RecordRequest(request, 1, &row_id);
      request->row_id = row_id;
    }
    waiting_.push_back(request);
  }
}

void TransportMgr::ReloadPending() {
  if (!storage_) return;
  const int64_t now = clock_->SteadyNanoseconds();
  if (!reload_timed_) {
    reload_timed_ = true;
    last_reload_ns_ = now;
  }
  if ((now - last_reload_ns_) / kNanosecondsPerSecond < kReloadIntervalSeconds) return;
  last_reload_ns_ = now;
  if (waiting_.size() >= TaskPool::PoolSize() - std::min(in_flight_.size(), TaskPool::PoolSize())) return;
  std::list<std::shared_ptr<PharilRequest>> loaded;
  storage_->LoadPendingRequests(&loaded);
  waiting_.splice(waiting_.end(), loaded);
}

void TransportMgr::RemoveInFlight(const std::shared_ptr<PharilRequest>& request) {
  for (auto it = in_flight_.begin(); it != in_flight_.end(); ++it) {
    if ((*it)->row_id == request->row_id) {
      in_flight_.erase(it);
      return;
    }
  }
}

void TransportMgr::OnRequestSucceed(const std::shared_ptr<PharilRequest>& request) {
  if (storage_) storage_->DeleteRequest(request->row_id);
  RemoveInFlight(request);
  utils::LogRequest("Request_Succeed", *request);
}

void TransportMgr::OnRequestFailed(const std::shared_ptr<PharilRequest>& request) {
  // The next attempt tells the host how many went before it.
  request->params["report_count"] = std::to_string(request->report_count);
  request->Pack();
  if (request->report_count < kAttemptsInARow) {
    if (storage_) storage_->UpdateRequest(request);
    TaskPool::Post(request);
  } else {
    RemoveInFlight(request);
    if (storage_) storage_->UpdateFailedRequest(request);
  }
  utils::LogRequest("Request_Failed", *request);
}

void TransportMgr::SignalDone() {
  {
    std::lock_guard lock(done_mutex_);
    done_ = true;
  }
  done_cond_.notify_all();
}

bool TransportMgr::WaitDone(int32_t timeout_ms) {
  std::unique_lock lock(done_mutex_);
  return done_cond_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)), [&] { return done_; });
}
