// A scripted engine and a recording front end for the tests of the engine contract: the engine
// runs the stages in the order of the install action with the notices the real task sends.
#pragma once

#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "src/global_config.h"
#include "src/impl/install_impl.h"
#include "src/wrapper/install_ipc_inputs.h"
#include "src/wrapper/install_wrapper.h"

namespace testing_support {

class TestEngine : public InstallImpl {
 public:
  struct Script {
    std::vector<data::Component> components = {};
    int progress_steps = 2;
    // Fails the stage of this state word with the exit code (0: no failure).
    InstallState fail_in = InstallState::Start;
    int32_t fail_code = 0;
    // Starts paused: waits in the download stage until Resume or Stop, then ends as they say.
    bool wait_for_control = false;
    // Blocks in Run, deaf to Stop, until Release (a long Setup.exe).
    bool hang = false;
    // Throws out of Run after the Start notice (a text a writer refuses, an allocation failure).
    bool throws = false;
  };

  TestEngine(const std::shared_ptr<IInstallNotify>& front_end, Script script)
      : InstallImpl(front_end), script_(std::move(script)) {
    components = script_.components;
    if (script_.wait_for_control) SetControl(kControlPause);
  }

  int32_t Run() override {
    NotifyStart();
    if (script_.throws) throw std::bad_alloc();
    if (script_.hang) {
      std::unique_lock lock(mutex_);
      released_cv_.wait(lock, [this] { return released_; });
      return 0;
    }
    const int32_t action = g_global_config->install_action;
    if (action == 0 || action == 1) {
      if (const int32_t r = DownloadStage()) return r;
    }
    if (action == 0 || action == 2) {
      if (const int32_t r = InstallStage()) return r;
    }
    NotifyDone();
    return 0;
  }
  void Stop() override {
    Count(stops);
    SetControl(kControlStop);
  }
  void Pause() override {
    Count(pauses);
    SetControl(kControlPause);
  }
  void Resume() override {
    Count(resumes);
    SetControl(kControlRun);
  }

  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

  int stops = 0, pauses = 0, resumes = 0;
  int32_t control() { return Control(); }
  using InstallImpl::BadExit;
  using InstallImpl::NotifyPackageState;
  using InstallImpl::NotifyStart;

 private:
  void Count(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
  }

  int32_t Fail(InstallState in) {
    if (script_.fail_in != in || !script_.fail_code) return 0;
    g_global_config->exit_code = script_.fail_code;
    return BadExit("stage fail");
  }

  int32_t DownloadStage() {
    SetState(InstallState::Init);
    NotifyPackageState("INIT", 0, "", "");
    if (script_.wait_for_control && WaitWhilePaused() == kControlStop) {
      g_global_config->exit_code = 102;
      return BadExit("download fail");
    }
    for (int step = 1; step <= script_.progress_steps; ++step) {
      SetState(InstallState::Active);
      const double percent = 100.0 * step / script_.progress_steps;
      NotifyPackageState("active", static_cast<float>(percent / 100), "", "");
      InstallNotifyInfo info;
      info.state = InstallState::Active;
      info.type = data::ComponentType::Store;
      info.percent = percent;
      Deliver(info);
    }
    if (const int32_t r = Fail(InstallState::Active)) return r;
    SetState(InstallState::Complete);
    NotifyPackageState("complete", 0, "", "");
    return 0;
  }

  int32_t InstallStage() {
    NotifyBeginInstall();
    for (size_t i = 0; i < components.size(); ++i) NotifyInstalling(i, components[i].type);
    if (const int32_t r = Fail(InstallState::Installing)) return r;
    NotifyInstalled();
    return 0;
  }

  Script script_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// Records every notice; Exec runs the task to its end like the silent front end.
class RecordingFrontEnd : public InstallWrapper {
 public:
  void OnInstallNotify(const InstallNotifyInfo& info) override { HandleInstallNotify(info); }
  void HandleInstallNotify(const InstallNotifyInfo& info) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(info);
    if (IsTerminalState(info.state)) ended_ = true;
    changed_.notify_all();
  }
  void OnAppNotify(const InstallerAppInstallState& state) override { HandleAppNotify(state); }
  void HandleAppNotify(const InstallerAppInstallState& state) override {
    std::lock_guard lock(mutex_);
    app_states_.push_back(state);
  }
  void Exec() override {
    if (StartWorker()) WaitUntilEnded();
    Exit();
  }
  void WaitUntilEnded() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_; });
  }
  using InstallWrapper::StartWorker;

  std::vector<InstallNotifyInfo> notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  std::vector<InstallState> states() {
    std::vector<InstallState> states;
    for (const auto& n : notices()) states.push_back(n.state);
    return states;
  }
  std::vector<InstallerAppInstallState> app_states() {
    std::lock_guard lock(mutex_);
    return app_states_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<InstallNotifyInfo> notices_;
  std::vector<InstallerAppInstallState> app_states_;
  bool ended_ = false;
};

}  // namespace testing_support
