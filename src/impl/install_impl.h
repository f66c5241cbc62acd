// The abstract base of the install engine: the state word and the control word with their
// locks, the component list, the front end it reports to, and the notices of each state change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/data/client_update_info.h"
#include "src/common/data/package_install_state.h"
#include "src/impl/install_interface.h"

// Control words of the task.
enum : int32_t { kControlRun = 0, kControlPause = 1, kControlStop = 2 };

class InstallImpl {
 public:
  // Keeps only a weak reference to the front end: notices reach it while it exists.
  explicit InstallImpl(const std::shared_ptr<IInstallNotify>& front_end);
  virtual ~InstallImpl();

  // Runs the task on the install worker thread; 0, or the exit code of the failure.
  virtual int32_t Run() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;

  InstallState state() const { return state_.load(); }
  // The number of components in the task's list; final once the install stage has begun.
  size_t ComponentCount() const { return components.size(); }

  // Ends a task that an exception cut short as a failure (exit code 105 unless one is stored):
  // InstallError reaches the front end, which would otherwise wait for it for ever. Never throws.
  void EndAfterException(std::string_view what) noexcept;

  // Taken when the state becomes terminal and by whoever waits for that (InstallWrapper::Exit).
  std::mutex state_mutex;
  std::condition_variable state_cv;

  InstallImpl(const InstallImpl&) = delete;
  InstallImpl& operator=(const InstallImpl&) = delete;

 protected:
  // The state word of the download stage's own notices (Init, Active, Complete).
  void SetState(InstallState state) { state_.store(state); }

  // The control word, under control_mutex_. Run and Stop wake the waiters of WaitWhilePaused.
  void SetControl(int32_t control);
  int32_t Control();
  // Blocks while the word says pause; returns the word that ended the wait (run or stop).
  int32_t WaitWhilePaused();

  void NotifyStart();
  void NotifyBeginInstall();
  void NotifyInstalling(uint64_t index, data::ComponentType type);
  void NotifyInstalled();
  void NotifyDone();
  void NotifyInstallError();
  void NotifyRemoved();

  // Builds and sends one package-state notice; a percent of 0 leaves its text empty.
  void NotifyPackageState(const std::string& status, bool sdk_download, const std::string& sdk_product,
                          const std::string& app_id, const std::string& rid, float percent,
                          const std::string& completed_length, const std::string& total_length);
  // NotifyPackageState with the values of this run's configuration.
  void NotifyPackageState(const std::string& status, float percent, const std::string& completed_length,
                          const std::string& total_length);

  // Hands a notice to the front end when it still exists.
  void Deliver(const InstallNotifyInfo& info);

  // The failure exit of a stage: removes the product key when this run made it (never that of an
  // installation that was there when the run began), sends InstallError or Removed, and returns
  // the exit code.
  int32_t BadExit(std::string_view message);

  std::vector<data::Component> components;
  std::weak_ptr<IInstallNotify> notify;
  // Where the 7-Zip library is written and loaded from (a Windows path).
  std::u16string unzip_tool_path;

 private:
  void SetTerminalState(InstallState state);
  void NotifyFailure(InstallState terminal);

  std::atomic<InstallState> state_{InstallState{0}};
  std::mutex control_mutex_;
  std::condition_variable control_cv_;
  int32_t control_ = kControlRun;
  // Whether the product was installed when this run began (known from NotifyStart on).
  std::atomic<bool> installed_at_start_{true};
};

// True once the task has ended (Done, InstallError, Removed). Called with state_mutex held.
bool IsInstallFinished(const InstallImpl& install);

// Keeps the notice's canonical form in the install-state store and sends the notice itself to
// the product's SDK client, on the global channel and then on the local one.
void SendPackageInstallState(const PackageInstallState& notice);
