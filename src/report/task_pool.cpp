// One process-wide pool: a queue of upload tasks under one mutex and condition variable.
#include "src/report/task_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "src/report/pharil_request.h"

namespace TaskPool {
namespace {

// Runs queued uploads on a fixed set of threads: Post appends a closure under queue_mutex, and a
// worker takes the front one in WaitPop and runs it outside the lock. Start and Stop exclude each
// other through start_mutex, which also covers the thread list. The stop flag ends the waiting,
// and started ends the worker loop.
struct Pool {
  std::vector<std::thread> threads;
  bool stop = false;
  std::mutex queue_mutex;
  std::condition_variable queue_cond;
  std::deque<std::function<void()>> tasks;
  std::mutex start_mutex;
  std::atomic<bool> started{false};
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // workers and late posts may outlive static destruction
  return *pool;
}

const size_t g_pool_size = PoolSizeFor(std::thread::hardware_concurrency());

bool WaitPop(std::function<void()>* task) {
  Pool& pool = ThePool();
  std::unique_lock lock(pool.queue_mutex);
  pool.queue_cond.wait(lock, [&] { return !pool.tasks.empty() || pool.stop; });
  // Stop wins over a filled queue, so tasks still waiting are not handed out.
  if (pool.stop) return false;
  *task = std::move(pool.tasks.front());
  pool.tasks.pop_front();
  return true;
}

void WorkerLoop() {
  Pool& pool = ThePool();
  while (true) {
    std::function<void()> task;
    const bool taken = WaitPop(&task);
    // Stop clears started before it sets stop, so a task taken just before is dropped unrun, and a
    // worker woken by stop leaves the loop below.
    if (taken && pool.started.load()) task();
    if (!pool.started.load()) break;
  }
}

}  // namespace

size_t PoolSizeFor(unsigned hardware_threads) {
  if (hardware_threads > 3) return 4;
  if (hardware_threads < 3) return 2;
  return 3;
}

size_t PoolSize() { return g_pool_size; }

void Start() {
  Pool& pool = ThePool();
  std::lock_guard start(pool.start_mutex);
  if (pool.started.load()) return;
  pool.started.store(true);
  {
    std::lock_guard lock(pool.queue_mutex);
    pool.stop = false;
    pool.tasks.clear();  // what an earlier stop left behind belongs to that transport
  }
  for (size_t i = 0; i < g_pool_size; ++i) pool.threads.emplace_back(WorkerLoop);
}

void Post(const std::shared_ptr<PharilRequest>& request) {
  Pool& pool = ThePool();
  {
    std::lock_guard lock(pool.queue_mutex);
    // The closure's own shared pointer keeps the request alive until the task is destroyed.
    pool.tasks.push_back([request] { request->Run_Request(); });
  }
  pool.queue_cond.notify_one();
}

void Stop() {
  Pool& pool = ThePool();
  std::lock_guard start(pool.start_mutex);
  if (!pool.started.load()) return;
  pool.started.store(false);
  {
    std::lock_guard lock(pool.queue_mutex);
    // Set under the mutex, so a worker between testing its condition and falling asleep cannot
    // miss the wake-up.
    pool.stop = true;
  }
  pool.queue_cond.notify_all();
  for (std::thread& t : pool.threads) {
    if (t.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    if (t.joinable()) t.join();
  }
  // The next Start appends to this list, so the joined threads must be gone by then.
  pool.threads.clear();
}

}  // namespace TaskPool
