// The front end without a window: runs the task on the worker thread, waits for its end,
// makes the SDK shortcuts after a successful task and starts the store client when asked to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "src/wrapper/install_wrapper.h"

class InstallSilent final : public InstallWrapper {
 public:
  InstallSilent();
  ~InstallSilent() override;

  void OnInstallNotify(const InstallNotifyInfo& info) override { HandleInstallNotify(info); }
  void OnAppNotify(const InstallerAppInstallState& state) override { HandleAppNotify(state); }
  void HandleInstallNotify(const InstallNotifyInfo& info) override;
  void HandleAppNotify(const InstallerAppInstallState&) override {}
  void Exec() override;
  // A stop over IPC ends the task from another thread; the waiting Exec must hear of it.
  void Exit() override;

 private:
  void SignalDone();

  std::mutex done_mutex_;
  std::condition_variable done_cv_;
  std::atomic<bool> succeeded_{false};
};

// The desktop and Start-menu shortcuts of an SDK install (the desktop one once per machine).
void CreateSdkShortcuts();

// Starts or signals the store client with the URL the configuration asks for, and reports it.
void LaunchStore();
