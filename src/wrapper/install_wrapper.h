// The base of every front end: it owns the engine and the install worker thread, ends the task
// (Exit: a 3-second wait, then exit code 103 and a detached worker) and acts on control requests.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "src/impl/install_impl.h"
#include "src/impl/install_interface.h"

class InstallWrapper : public IInstallNotify {
 public:
  InstallWrapper();
  // Ends a task that is still running (as Exit does), then releases the engine.
  ~InstallWrapper() override;

  // Resume, pause or stop, when the request names this run's app and product.
  void OnUserInstallCtrl(const InstallCtrl& ctrl) override;

  // Runs the front end; returns when the install and the front end's own work have ended.
  virtual void Exec() = 0;

  // Ends the task: stops the engine, waits up to 3 s for its last state, then joins the worker,
  // or records exit code 103 and lets the worker run on. Concurrent callers return once the one
  // that does the work is through; the worker is joined or detached exactly once.
  virtual void Exit();

  // The engine, handed over by WinMain before Exec.
  void SetInstall(std::shared_ptr<InstallImpl> engine);
  std::shared_ptr<InstallImpl> install() const;

  // Set when the front end is finishing (by Exit first of all).
  std::atomic<bool> finished{false};

 protected:
  // Starts the worker thread on the engine's Run. The thread shares the engine, so a worker
  // that Exit detaches keeps it alive until it ends. False without an engine, when a worker was
  // started already, after Exit, or when no thread could be made.
  bool StartWorker();

 private:
  mutable std::mutex install_mutex_;
  std::shared_ptr<InstallImpl> install_;
  // Orders StartWorker and the callers of Exit around worker_.
  std::mutex worker_mutex_;
  std::thread worker_;
};
