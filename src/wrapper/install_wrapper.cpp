// The front ends' shared base.
#include "src/wrapper/install_wrapper.h"

#include <chrono>
#include <exception>
#include <system_error>

#include "foundation/logger.h"
#include "report_events/installer_report_events.h"
#include "src/global_config.h"

namespace {

// Runs the engine on one worker thread and lets whichever thread asks first end it. SetInstall
// stores the engine, StartWorker gives the thread its own reference to it, and Exit stops it and
// waits on the engine's condition variable before joining or detaching. StartWorker and Exit both
// take worker_mutex_ before install_mutex_, an order that new code must keep to avoid a deadlock.
constexpr auto kExitWait = std::chrono::seconds(3);

}  // namespace

InstallWrapper::InstallWrapper() = default;

InstallWrapper::~InstallWrapper() {
  bool running = false;
  {
    // Released before Exit is called, because Exit locks the same non-recursive mutex.
    std::lock_guard lock(worker_mutex_);
    running = worker_.joinable();
  }
  if (running) InstallWrapper::Exit();
}

void InstallWrapper::SetInstall(std::shared_ptr<InstallImpl> engine) {
  std::lock_guard lock(install_mutex_);
  install_ = std::move(engine);
}

std::shared_ptr<InstallImpl> InstallWrapper::install() const {
  std::lock_guard lock(install_mutex_);
  return install_;
}

bool InstallWrapper::StartWorker() {
  std::lock_guard lock(worker_mutex_);
  const auto engine = install();
  // Exit sets finished before it takes worker_mutex_, so either this test sees the flag or Exit
  // finds the new worker joinable; no worker slips in between.
  if (!engine || worker_.joinable() || finished.load()) return false;
  try {
    worker_ = std::thread([engine] {
      try {
        engine->Run();
      } catch (const std::exception& e) {
        engine->EndAfterException(e.what());
      } catch (...) {
        engine->EndAfterException("not a standard exception");
      }
    });
  } catch (const std::system_error& e) {
    VLOG("install worker not started: {}", e.what());
    return false;
  }
  return true;
}

void InstallWrapper::OnUserInstallCtrl(const InstallCtrl& ctrl) {
  const auto engine = install();
  if (!engine) return;
  const GlobalConfig& config = *g_global_config;
  if (ctrl.app_id.value_or("") != config.install_config.app_id) return;
  if (ctrl.source.value_or("") != config.sdk_product) return;
  switch (ctrl.code) {
    case 0:
      engine->Resume();
      VLOG("[user-ctrl] resume");
      break;
    case 1:
      engine->Pause();
      VLOG("[user-ctrl] pause");
      break;
    case 2:
      Exit();
      VLOG("[user-ctrl] stop");
      break;
    default:
      break;
  }
}

void InstallWrapper::Exit() {
  finished.exchange(true);
  std::lock_guard lock(worker_mutex_);
  const auto engine = install();
  if (engine) engine->Stop();
  if (!worker_.joinable()) return;
  if (!engine || worker_.get_id() == std::this_thread::get_id()) {
    // The worker cannot wait for itself to end.
    worker_.detach();
    return;
  }

  bool ended = false;
  {
    std::unique_lock state_lock(engine->state_mutex);
    ended = engine->state_cv.wait_for(state_lock, kExitWait, [&engine] { return IsInstallFinished(*engine); });
  }
  if (ended) {
    VLOG("install_task exit, success");
    worker_.join();
    return;
  }
  VLOG("install_task exit, error_code: {}", g_global_config->exit_code.load());
  int32_t code = 0;
  // A failed exchange loads the current value into code, which the next line tests. So 0 and 102
  // become 103 and are reported, while another code, say 5, stays and nothing is reported.
  bool replaced = g_global_config->exit_code.compare_exchange_strong(code, 103);
  if (!replaced && code == 102) replaced = g_global_config->exit_code.compare_exchange_strong(code, 103);
  if (replaced) ReportInstallError({});
  worker_.detach();
}
