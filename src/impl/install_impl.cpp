// The engine base: state and control words, the notices of each state change, the failure exit.
#include "src/impl/install_impl.h"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "ipc/ipc_manager.h"
#include "platform/win_path.h"
#include "report_events/installer_report_events.h"
#include "src/common/data/install_state_store.h"
#include "src/global_config.h"
#include "src/toast/system_toast.h"

namespace {

// Keeps two separate words for a running task: the state, an atomic that the notices advance
// before they are delivered, and the control word, which changes only under control_mutex_.
// NotifyStart has to come before the other notices, because the start time and the
// installed-at-start flag it records are used later by NotifyDone and BadExit. Failures go through
// BadExit, which chooses the terminal state from the exit code. Terminal states also signal
// state_cv, so a thread waiting for the end wakes. Package-state notices take a second path,
// through SendPackageInstallState, to the store and then to IPC.
constexpr char16_t kFamilyDisplayName[] = u"沃岚星匣";
constexpr int32_t kPackageStateMessage = 80001;

// 100-nanosecond ticks of the system clock since 1970.
int64_t NowTicks() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

InstallNotifyInfo Notice(InstallState state) {
  InstallNotifyInfo info;
  info.state = state;
  return info;
}

// The download stage's states (Init, Active, Complete) end as the download; the others as the install.
InstallStage StageOf(InstallState state) {
  return state == InstallState::Init || state == InstallState::Active || state == InstallState::Complete
             ? InstallStage::kDownload
             : InstallStage::kInstall;
}

}  // namespace

// Only composes the library's path; ReleaseUnzipTool later creates the folder and writes the file
// there.
InstallImpl::InstallImpl(const std::shared_ptr<IInstallNotify>& front_end)
    : notify(front_end),
      unzip_tool_path(platform::JoinWindowsPath(PathManager::Instance().GetProductTempDir(TempDir::kInstallResources), u"7za.dll")) {}

InstallImpl::~InstallImpl() = default;

bool IsInstallFinished(const InstallImpl& install) { return IsTerminalState(install.state()); }

void InstallImpl::SetControl(int32_t control) {
  {
    std::lock_guard lock(control_mutex_);
    control_ = control;
  }
  // A new pause wakes nobody, as a waiter would only go back to sleep. The word was changed under
  // the mutex, so a waiter about to sleep cannot miss this signal.
  if (control != kControlPause) control_cv_.notify_all();
}

int32_t InstallImpl::Control() {
  std::lock_guard lock(control_mutex_);
  return control_;
}

int32_t InstallImpl::WaitWhilePaused() {
  std::unique_lock lock(control_mutex_);
  // The predicate covers spurious wakeups and returns at once when the word is not pause. The word
  // is then returned under the same lock, so it is the one that ended the wait.
  control_cv_.wait(lock, [this] { return control_ != kControlPause; });
  return control_;
}

void InstallImpl::SetTerminalState(InstallState state) {
  {
    // The state is atomic, yet the lock is needed: without it the store and the signal could fall
    // between a waiter's check and its sleep, and the waiter would miss the end.
    std::lock_guard lock(state_mutex);
    state_.store(state);
  }
  state_cv.notify_all();
}

void InstallImpl::Deliver(const InstallNotifyInfo& info) {
  // The locked pointer keeps the front end alive for the length of the call; once it is gone,
  // notices are dropped.
  if (const auto front_end = notify.lock()) front_end->OnInstallNotify(info);
}

void InstallImpl::NotifyStart() {
  // Has to be read before the run writes its own registry values. The flag starts as true, so a
  // failure before this point deletes no key.
  installed_at_start_.store(IsProductInstalled());
  state_.store(InstallState::Start);
  g_global_config->install_start_time = NowTicks();
  if (g_global_config->show_install_tips) {
    system_toast::ShowToast(std::u16string(kFamilyDisplayName) + u"开始下载",
                            std::u16string(kFamilyDisplayName) + u"将为您在电脑上启动手机软件，请稍候");
  }
  Deliver(Notice(InstallState::Start));
}

void InstallImpl::NotifyBeginInstall() {
  state_.store(InstallState::BeginInstall);
  NotifyPackageState("BeginInstall", 0, "", "");
  ReportInstallerEvent("installer_install_start");
  Deliver(Notice(InstallState::BeginInstall));
}

void InstallImpl::NotifyInstalling(uint64_t index, data::ComponentType type) {
  state_.store(InstallState::Installing);
  NotifyPackageState("Installing", 0, "", "");
  const uint64_t count = components.size();
  InstallNotifyInfo info = Notice(InstallState::Installing);
  info.type = type;
  // Counts the component now beginning: with 4 components, index 0 gives 25 and index 3 gives 100,
  // while the last one is still being installed.
  info.count = count;
  // An index past an empty list has no meaningful share.
  if (count > 0) info.percent = static_cast<double>(index + 1) / static_cast<double>(count) * 100.0;
  Deliver(info);
}

void InstallImpl::NotifyInstalled() {
  state_.store(InstallState::Installed);
  NotifyPackageState("Installed", 0, "", "");
  ReportInstallComplete();
  Deliver(Notice(InstallState::Installed));
}

void InstallImpl::NotifyDone() {
  // In 100 ns ticks, so 15,000,000 is 1.5 seconds. Set before the terminal state, so a thread
  // woken by that state finds it filled in.
  g_global_config->install_duration = NowTicks() - g_global_config->install_start_time;
  SetTerminalState(InstallState::Done);
  Deliver(Notice(InstallState::Done));
}

void InstallImpl::NotifyFailure(InstallState terminal) {
  // Read before SetTerminalState overwrites it, since both the status text and the reported stage
  // depend on where the task stood.
  const InstallState failed_in = state_.load();
  const auto s = static_cast<int32_t>(failed_in);
  if (terminal == InstallState::Removed) {
    NotifyPackageState("removed", 0, "", "");
    ReportStageStopped(StageOf(failed_in));
  } else {
    // Start to Complete (1 to 4) send "error", BeginInstall and later "InstallError". Start
    // differs from StageOf, which counts it as the install stage.
    NotifyPackageState(s < static_cast<int32_t>(InstallState::BeginInstall) ? "error" : "InstallError", 0, "", "");
    ReportStageFailed(StageOf(failed_in));
  }
  SetTerminalState(terminal);
  Deliver(Notice(terminal));
}

void InstallImpl::NotifyInstallError() { NotifyFailure(InstallState::InstallError); }

void InstallImpl::NotifyRemoved() { NotifyFailure(InstallState::Removed); }

void InstallImpl::EndAfterException(std::string_view what) noexcept {
  try {
    VLOG("install task ended by an exception: {}", what);
  } catch (...) {
  }
  if (IsTerminalState(state_.load())) return;  // it came after the task had ended
  int32_t none = kExitSuccess;
  // Replaces only kExitSuccess. A code stored earlier stays, so a stored 102 still ends the task
  // as Removed.
  g_global_config->exit_code.compare_exchange_strong(none, kExitTaskNotRun);
  try {
    BadExit("install task exception");
  } catch (...) {
  }
  if (IsTerminalState(state_.load())) return;
  // The failure exit itself failed part of the way: the end still has to be known.
  SetTerminalState(InstallState::InstallError);
  // This function is noexcept, so an exception from the front end that got out of here would
  // terminate the process.
  try {
    Deliver(Notice(InstallState::InstallError));
  } catch (...) {
  }
}

int32_t InstallImpl::BadExit(std::string_view message) {
  VLOG("{}", message);
  if (!installed_at_start_.load()) {
    const std::u16string product_key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
    DeleteRegistryTree(RegRoot::kLocalMachine, product_key);
    DeleteRegistryTree(RegRoot::kCurrentUser, product_key);
  }
  g_global_config->install_duration = NowTicks() - g_global_config->install_start_time;
  // 102 is the one exit code that ends as Removed; the others end as InstallError.
  if (g_global_config->exit_code == 102) {
    NotifyRemoved();
  } else {
    NotifyInstallError();
  }
  return g_global_config->exit_code;
}

void InstallImpl::NotifyPackageState(const std::string& status, bool sdk_download, const std::string& sdk_product,
                                     const std::string& app_id, const std::string& rid, float percent,
                                     const std::string& completed_length, const std::string& total_length) {
  PackageInstallState notice;
  // An SDK download has no app id of its own: product "abc" is sent as com.velmorasdk.install.abc.
  notice.pkgname = sdk_download ? fmt::format("com.velmorasdk.install.{}", sdk_product) : app_id;
  notice.source = sdk_product;
  notice.status = status;
  notice.completedLength = completed_length;
  notice.totalLength = total_length;
  // printf's "%f"; NaN is not 0 and prints as such.
  if (percent != 0) notice.percent = fmt::format("{:f}", static_cast<double>(percent));
  notice.installing_market = true;
  notice.notify_source = 2;
  notice.recommend_id = rid;
  SendPackageInstallState(notice);
}

void InstallImpl::NotifyPackageState(const std::string& status, float percent, const std::string& completed_length,
                                     const std::string& total_length) {
  const GlobalConfig& config = *g_global_config;
  NotifyPackageState(status, config.install_action == 1, config.sdk_product, config.install_config.app_id,
                     config.rid, percent, completed_length, total_length);
}

void SendPackageInstallState(const PackageInstallState& notice) {
  // A notice without a canonical form is not stored but is still sent. The message carries the
  // notice as given, not the canonical form.
  if (const auto canonical = CanonicalizeInstallState(notice)) {
    const SqliteDatabase database = OpenInstallStatesDb();
    SaveInstallState(database, *canonical);
  }
  auto& manager = ipc::IpcManager::GetInstance();
  auto packet = std::make_shared<ipc::IpcPacket>(manager.client_type, ipc::ClientType::VelmoraSdk,
                                                 kPackageStateMessage, nlohmann::json(notice), false);
  ipc::SendPacket(packet, true);
  ipc::SendPacket(packet, false);
}
