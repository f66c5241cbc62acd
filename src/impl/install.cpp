// The install task: stage order, the component list, the download of each archive with its
// checks and fallbacks, the progress notices, and stop, pause and resume.
#include "src/impl/install.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "foundation/deployment_settings.h"
#include "ipc/ipc_querier.h"
#include "foundation/logger.h"
#include "foundation/text_convert.h"
#include "platform/file_system.h"
#include "platform/win_path.h"
#include "report_events/installer_report_events.h"
#include "src/common/http_request.h"
#include "src/global_config.h"
#include "src/impl/install_steps.h"
#include "src/tool/client_update_fetcher.h"
#include "src/tool/oem_channels.h"

namespace {

using Clock = std::chrono::steady_clock;

// 100 ns ticks of the system clock: the progress throttle's time stamp.
int64_t NowTicks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
             .count() /
         100;
}

std::string ArchiveFileName(const data::Component& component) { return component.name + ".7z"; }

// The deployment's stall bound, which every request of the installer has.
int64_t StallBoundMs() { return deployment::GetInt(deployment::kHttpStallTimeoutMs, 30000); }

// A component is never more than the list says it is.
int64_t SizeBound(const data::Component& component) {
  // The listed size is unsigned; a plain cast of a value above INT64_MAX would turn negative and
  // no longer work as an upper bound.
  return component.size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(component.size);
}

// Only differences between two results mean anything. The steady clock keeps the silence check in
// AwaitAttempt unaffected by changes to the system time.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

// State shared between the waiting thread and the downloader's callbacks, hence the atomics. One
// object serves all tries for a component, and the callbacks hold it by shared_ptr, so it outlives
// whichever side finishes first.
struct Install::DownloadAttempt {
  // Percentage points added to the displayed progress while the transfer stalls; the byte counts
  // from the downloader are not changed.
  std::atomic<double> bump{0.0};
  // Tells a cancellation made by the stall handling, which is retried, from one made by the user,
  // which ends the download.
  std::atomic<bool> restart{false};
  // When the downloader last showed life (a progress or speed report), steady-clock ms.
  std::atomic<int64_t> last_report_ms{0};
};

Install::Install(const std::shared_ptr<IInstallNotify>& front_end) : InstallImpl(front_end) {}

Install::~Install() {
  // Moved out under the lock but destroyed outside it: the destructor blocks until the task ends,
  // and holding download_mutex_ that long would block Stop, Pause and Resume. After the move they
  // find a null pointer and leave the downloader alone.
  std::unique_ptr<slicedl::Downloader> downloader;
  {
    std::lock_guard lock(download_mutex_);
    downloader = std::move(downloader_);
  }
  downloader.reset();  // waits for a running download task
}

int32_t Install::Run() {
  NotifyStart();
  const int32_t action = g_global_config->install_action;
  if (action == 0 || action == 1) {
    if (!DownloadStage()) return g_global_config->exit_code;
  }
  if (action == 0 || action == 2) {
    if (!InstallStage()) return g_global_config->exit_code;
  }
  NotifyDone();
  return 0;
}

bool Install::Fail(std::string_view message, int32_t fallback_exit_code) {
  // A more specific code set deeper down wins. After a user stop DoDownload has stored 102, and
  // the fallback 2 from DownloadStage does not replace it. The constant false lets callers return
  // the result of Fail directly.
  if (g_global_config->exit_code == kExitSuccess) g_global_config->exit_code = fallback_exit_code;
  BadExit(message);
  return false;
}

bool Install::DownloadStage() {
  NotifyInit();
  if (!RequestCompInfo()) return Fail("request compinfo fail", kExitInvalidComponentList);
  VLOG("request compinfo success");
  if (g_global_config->install_action == 0 && !g_global_config->sdk_product.empty()) AskDownloadOnlyInstallerToStop();
  // The cache check comes first for its side effect too: it deletes archives with a wrong MD5, so
  // an archive that Download finds already present has matched the list.
  if (!CheckComponentCache() && !Download()) return Fail("download fail", kExitDownloadFailed);
  VLOG("download success");
  NotifyComplete();
  return true;
}

bool Install::InstallStage() {
  NotifyBeginInstall();
  // After a download stage in the same run this returns at once with the list already held; only
  // an install-only run has to load one here.
  if (!RequestCompInfo()) return Fail("request compinfo fail", kExitInvalidComponentList);
  if (!SetPreRegistry()) return Fail("set pre registery fail", kExitRegistryWriteFailed);
  VLOG("set pre registery success");
  if (!ReleaseUnzipTool(unzip_tool_path)) return Fail("release 7za fail", kExitReleaseUnzipToolFailed);
  const auto on_begin = [this](size_t index, data::ComponentType type) { NotifyInstalling(index, type); };
  if (!InstallComps(components, unzip_tool_path, on_begin)) return Fail("install comps fail", kExitExtractFailed);
  VLOG("install comps success");
  if (!SetPostRegistry(components)) return Fail("set post registery fail", kExitRegistryWriteFailed);
  VLOG("set post registery success");
  RegisterUninstallAndProtocol();
  SetAutoStartSwitches();
  // Dropped only after the archives and the registry are done, so an install-only run that failed
  // earlier still finds the cached list when it is started again.
  if (list_from_cache_) oem_table_.Delete(oem::OemTable::CacheKey(g_global_config->install_config.channel_id));
  UpdateOemCounter(GetOemChannelMap(), "velmora");
  NotifyInstalled();
  return true;
}

bool Install::RequestCompInfo() {
  if (!components.empty()) return true;
  std::optional<data::ClientUpdateInfo> info;
  const uint64_t channel = g_global_config->install_config.channel_id;
  // The state decides the source, so the stage notice has to precede this call. In Init the list
  // may come from the server; in BeginInstall only the table is consulted, and only with an
  // sdk_product. An install-only run without one gets no list and fails.
  if (state() == InstallState::Init) {
    info = FetchClientUpdateInfo();
  } else if (state() == InstallState::BeginInstall && !g_global_config->sdk_product.empty()) {
    info = oem_table_.LoadClientUpdateInfo(channel);
    if (info) list_from_cache_ = true;
  }
  if (!info) return false;
  g_global_config->install_config.velmora_main_version = info->version;
  if (info->exp_id) g_global_config->exp_id = *info->exp_id;
  std::vector<data::Component> list = info->components;
  if (!g_global_config->full_install)
    data::FilterComponents(list, g_global_config->engine_type, g_global_config->install_config.client_type);
  // Summed after filtering, so that the progress fraction refers to what will really be
  // downloaded.
  uint64_t total = 0;
  for (const data::Component& c : list) total += c.size;
  components = std::move(list);
  total_size_ = total;
  return true;
}

std::optional<data::ClientUpdateInfo> Install::FetchClientUpdateInfo() {
  const bool sdk = !g_global_config->sdk_product.empty();
  const uint64_t channel = g_global_config->install_config.channel_id;
  std::optional<data::ClientUpdateInfo> info;
  if (sdk) info = oem_table_.LoadClientUpdateInfo(channel);
  if (!info) info = RequestClientUpdateInfo();
  // Stores the list for a later install-only run, which reads it from this table. A list that was
  // just loaded from the table is written back as well.
  if (sdk && info) oem_table_.SaveClientUpdateInfo(channel, *info);
  return info;
}

void Install::AskDownloadOnlyInstallerToStop() {
  // The answer does not matter: the query only makes a download-only installer of this
  // channel give up, so that two installers do not fetch the same archives.
  QueryStopDownload query;
  query.channel_id = g_global_config->install_config.channel_id;
  // Waiting here holds back the cache check and the first download until the query has ended.
  ipc::IpcQuerier::Query<nlohmann::json>(ipc::ClientType::InstallerDownloader, ipc::QueryId::StopDownload, query,
                                         5000, /*global=*/true)
      .wait();
}

void Install::NotifyInit() {
  // Must be set before RequestCompInfo, which fetches the list only in this state.
  SetState(InstallState::Init);
  NotifyPackageState("INIT", 0.0f, "", "");
  ReportInstallerEvent("installer_download_start");
}

void Install::NotifyComplete() {
  SetState(InstallState::Complete);
  NotifyPackageState("complete", 0.0f, "", "");
  ReportDownloadComplete();
}

void Install::NotifyDownloadProgress(double percent, uint64_t size, data::ComponentType type) {
  SetState(InstallState::Active);
  const int64_t now = NowTicks();
  int64_t last = progress_stamp_.load();
  // The first report only plants the time stamp and sends nothing; notices start with a report at
  // least half a second later.
  if (last == 0) {
    progress_stamp_.compare_exchange_strong(last, now);
    return;
  }
  // 5,000,000 ticks of 100 ns are half a second. When two threads pass the time test together, the
  // exchange succeeds for one of them and the other drops its report.
  if (now - last < 5'000'000 || !progress_stamp_.compare_exchange_strong(last, now)) return;

  const uint64_t total = total_size_.load();
  // The finished components plus the finished share of the current one. With sizes 100 and 300,
  // the first done and the second at 50 %, completed is 150 + 100 = 250 of 400: the package state
  // gets 0.625 and the front end 62.5.
  const double completed = percent / 100.0 * static_cast<double>(size) + static_cast<double>(downloaded_size_.load());
  const double fraction = total == 0 ? 0.0 : completed / static_cast<double>(total);
  NotifyPackageState("active", static_cast<float>(fraction), std::to_string(static_cast<uint64_t>(completed)),
                     std::to_string(total));
  InstallNotifyInfo info;
  info.state = InstallState::Active;
  info.type = type;
  info.percent = fraction * 100.0;
  Deliver(info);
}

bool Install::CheckComponentCache() {
  bool all_present = true;
  // Goes through the whole list even after a gap is found, so that every archive with a wrong MD5
  // is removed. Stopping early would leave a bad one for Download to skip as present. An empty
  // list counts as complete.
  for (const data::Component& component : components) {
    const std::u16string archive = ComponentArchivePath(component);
    if (!platform::EntryExists(archive)) {
      all_present = false;
      continue;
    }
    std::string md5;
    if (!ArchiveHasListedMd5(component, &md5)) {
      platform::DeleteFile(archive);
      all_present = false;
      continue;
    }
    VLOG("{} already download md5 {}", ArchiveFileName(component), md5);
  }
  return all_present;
}

bool Install::Download() {
  // The plain pointer may be used after the lock is released because only the destructor takes
  // downloader_ away; the same downloader serves all components.
  slicedl::Downloader* downloader;
  {
    std::lock_guard lock(download_mutex_);
    if (!downloader_) downloader_ = std::make_unique<slicedl::Downloader>();
    downloader = downloader_.get();
  }
  downloader->setThreadNumber(static_cast<int>(std::thread::hardware_concurrency()));
  // The deployment's own CA is trusted beside the system's, and a size request is bounded by the
  // stall bound, as for every other request.
  const auto ca = deployment::GetFile(deployment::kCaFile);
  downloader->setOptions([&](slicedl::Options& o) {
    if (ca) o.ca_file = ca->string();
    // The clamp keeps the configured 64-bit value within 1 to INT32_MAX, so the narrowing cast
    // cannot overflow or produce a negative timeout.
    o.file_info_timeout_ms = static_cast<int32_t>(std::clamp<int64_t>(StallBoundMs(), 1, INT32_MAX));
  });

  // Both roads write into the folder: the WinHTTP fallback must find it also when the downloader
  // gave up before making it.
  if (const uint32_t error = platform::CreateFolders(g_global_config->download_directory); error != 0)
    VLOG("download folder not created, error {}", error);

  for (const data::Component& component : components) {
    VLOG("start download {}", component.name);
    g_global_config->current_component = component.name;
    const std::u16string archive = ComponentArchivePath(component);
    if (platform::EntryExists(archive)) {
      NotifyDownloadProgress(100.0, component.size, component.type);
      // Skipped archives count as downloaded, otherwise the fraction could not reach the full
      // total.
      downloaded_size_ += component.size;
      continue;
    }
    if (!DoDownload(archive, component)) return false;
    if (!ArchiveMatchesList(component)) return false;
    // Added only after the archive matched the list. Progress for this component is computed on
    // top of the sum, so adding it sooner would count its bytes twice.
    downloaded_size_ += component.size;
    VLOG("download success {}", component.name);
  }
  const std::string total = std::to_string(total_size_.load());
  NotifyPackageState("active", 100.0f, total, total);
  // Cleared on success only; after a failure the name stays and the report facts show which
  // component was being fetched.
  g_global_config->current_component = std::string();
  return true;
}

bool Install::DoDownload(const std::u16string& archive, const data::Component& component) {
  // The pause is waited out before the stop test, since a stop may be what ends the pause.
  if (Control() == kControlPause) WaitWhilePaused();
  if (Control() == kControlStop) {
    g_global_config->exit_code = kExitStoppedByUser;
    return false;
  }
  const slicedl::Result r = DownloadWithRetry(archive, component);
  if (r == slicedl::CANCELED) {
    g_global_config->exit_code = kExitStoppedByUser;
    return false;
  }
  if (r != slicedl::SUCCESSED) {
    // Stored before the fallback runs, so the early returns below keep it unless a stop overrides
    // it. detail_code_0 holds the downloader's result, and detail_code_1 and detail_code_2 hold
    // the WinHTTP error and status.
    g_global_config->exit_code = kExitDownloadFailed;
    g_global_config->detail_code_0 = static_cast<int32_t>(r);
    VLOG("curl download error, code: {}", static_cast<int32_t>(r));
    if (platform::EntryExists(archive)) platform::DeleteFile(archive);
    if (Control() == kControlStop) {  // a stop that came while the attempts ended
      g_global_config->exit_code = kExitStoppedByUser;
      return false;
    }
    const HttpResponse response = WinHttpDownload(
        component.url, archive,
        [&](double percent) { NotifyDownloadProgress(percent, component.size, component.type); }, std::nullopt,
        SizeBound(component));
    if (response.http_code >= 400 || response.error_code != 0) {
      g_global_config->detail_code_1 = static_cast<int32_t>(response.error_code);
      g_global_config->detail_code_2 = static_cast<int32_t>(response.http_code);
      VLOG("winhttp download error, httpcode {}, errorcode {}", response.http_code, response.error_code);
      return false;
    }
    // The fallback delivered the file, so the downloader's failure is withdrawn; otherwise a
    // successful run would end with exit code 2.
    g_global_config->exit_code = kExitSuccess;
    g_global_config->detail_code_0 = 0;
  }
  return WaitForFileLanded({archive});
}

slicedl::Result Install::DownloadWithRetry(const std::u16string& archive, const data::Component& component) {
  auto attempt = std::make_shared<DownloadAttempt>();
  slicedl::Downloader* downloader = downloader_.get();
  slicedl::Result result = slicedl::SUCCESSED;
  // Set anew for each component because the downloader is shared and the bound is that component's
  // own size.
  downloader->setOptions([&](slicedl::Options& o) { o.max_file_size = SizeBound(component); });
  for (int number = 1; number <= 15; ++number) {
    // Renewed before every start; otherwise the pause since the last report of the previous try
    // would count as silence of the new one.
    attempt->last_report_ms = NowMs();
    std::shared_future<slicedl::Result> done = downloader->start(
        component.url, archive, [](slicedl::Result) {},
        [this, attempt, component](long long total, long long downloaded) {
          attempt->last_report_ms = NowMs();
          OnDownloadProgress(total, downloaded, component, *attempt);
        },
        [this, attempt](long long speed) {
          attempt->last_report_ms = NowMs();
          SpeedBasedRetryStrategy(speed, *attempt);
        });
    {
      std::lock_guard lock(download_mutex_);
      // Published so that Stop, called from another thread, can wait for this very task.
      last_download_ = done;
    }
    result = AwaitAttempt(done, *attempt);
    VLOG("download {} times, result {}\n", number, static_cast<int32_t>(result));
    if (result == slicedl::SUCCESSED) return result;
    // A cancellation that no stall handling asked for comes from the user and is not retried.
    if (result == slicedl::CANCELED && !attempt->restart) return result;
    // Cleared before the next try, or a later stop by the user would be mistaken for another
    // restart.
    attempt->restart = false;
    downloader->stop();
    // A user's stop ends the pause between attempts at once.
    if (WaitForStop(std::chrono::seconds(2))) return slicedl::CANCELED;
  }
  return result;
}

slicedl::Result Install::AwaitAttempt(const std::shared_future<slicedl::Result>& done, DownloadAttempt& attempt) {
  // While it transfers, the downloader reports every second; before that its size requests end
  // within four stall bounds (a HEAD and the GET that confirms a size 0, each tried twice). One
  // silent for five is stopped, and the attempt fails as a restart.
  const int64_t silence_ms = 5 * StallBoundMs();
  // Wakes every 200 ms to test the silence. With the default bound of 30000 ms the limit is 150000
  // ms; the age is compared with the last report, so any sign of life starts the count again.
  while (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (NowMs() - attempt.last_report_ms.load() <= silence_ms) continue;
    VLOG("slicedl silent for {} ms, restart", silence_ms);
    attempt.restart = true;
    downloader_->stop();
    break;
  }
  // Also reached after a stop, where it blocks until the task has really ended, so no two tries
  // write to the same archive at once.
  return done.get();
}

bool Install::SpeedBasedRetryStrategy(int64_t speed, DownloadAttempt& attempt) {
  // A download the user paused receives nothing on purpose: that is no stall.
  if (Control() == kControlPause) {
    stall_count_ = 0;
    last_speed_ = speed;
    return false;
  }
  // A stall needs two zero reports in a row: the first zero after movement only updates
  // last_speed_, and any non-zero speed starts the count again.
  if (speed != 0 || last_speed_ != 0) {
    stall_count_ = 0;
  } else {
    const int32_t stalls = ++stall_count_;
    // Every fifth stalled report moves the display by one point, so 30 of them add 6 in total.
    if (stalls % 5 == 0) attempt.bump = attempt.bump + 1.0;
    // The 31st stalled report triggers a short pause and resume, up to three times; the fourth
    // such round gives up on the connection and restarts the try. Movement in between resets
    // stall_count_ but not resume_count_.
    if (stalls > 30) {
      const int32_t resumes = ++resume_count_;
      if (resumes > 3) {
        VLOG("restart slicedl");
        // Marked before the stop: the attempt's end must already read as a restart, not a user stop.
        attempt.restart = true;
        downloader_->stop();
        resume_count_ = 0;
        stall_count_ = 0;
        last_speed_ = speed;
        return true;
      }
      VLOG("resume slicedl {} times", resumes);
      downloader_->pause();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      downloader_->resume();
      stall_count_ = 0;
    }
  }
  last_speed_ = speed;
  return false;
}

void Install::OnDownloadProgress(int64_t total, int64_t downloaded, const data::Component& component,
                                 const DownloadAttempt& attempt) {
  // State 1 is a running transfer and 2 a paused one, as Pause and Resume use them; in any other
  // state the report is dropped.
  const int32_t downloader_state = downloader_ ? downloader_->state() : 0;
  if (downloader_state == 1) {
    const double p = total > 0 ? static_cast<double>(downloaded) * 100.0 / static_cast<double>(total) : 0.0;
    const double bumped = p + attempt.bump.load();
    // Above 98 the added points are left out, so a stall cannot make the download look finished:
    // 60 with a bump of 3 shows 63, but 96 with the same bump shows 96.
    NotifyDownloadProgress(bumped > 98.0 ? p : bumped, component.size, component.type);
  } else if (downloader_state == 2 && pause_notice_pending_.exchange(false)) {
    // The exchange clears the flag, so a pause is announced once however many reports arrive while
    // it lasts.
    NotifyPackageState("paused", 0.0f, "", "");
  }
}

bool Install::WaitForStop(std::chrono::milliseconds time) {
  const auto deadline = Clock::now() + time;
  while (Clock::now() < deadline) {
    if (Control() == kControlStop) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Tested once more for a stop that came during the last sleep; it also gives the right answer
  // for a time of zero.
  return Control() == kControlStop;
}

void Install::Stop() {
  // Set before the downloader is touched, so the pause between tries and the check before the next
  // component see the stop even when nothing is being transferred.
  SetControl(kControlStop);
  std::shared_future<slicedl::Result> running;
  {
    std::lock_guard lock(download_mutex_);
    if (!downloader_) return;
    if (downloader_->state() != 0) downloader_->stop();
    running = last_download_;
  }
  // Waits outside the lock, because the task can take long to end and download_mutex_ is needed by
  // Pause, Resume and the download loop meanwhile.
  if (running.valid()) running.wait();
}

void Install::Pause() {
  // Takes effect even with no running transfer: DoDownload then waits before it starts the next
  // component. The "paused" notice is left to the next progress report, which sees the flag set
  // below.
  SetControl(kControlPause);
  std::lock_guard lock(download_mutex_);
  if (downloader_ && downloader_->state() == 1) {
    downloader_->pause();
    pause_notice_pending_ = true;
  }
}

void Install::Resume() {
  // Set first, so that neither the wait in DoDownload nor the stall check still sees a pause once
  // the transfer moves again.
  SetControl(kControlRun);
  std::lock_guard lock(download_mutex_);
  if (downloader_ && downloader_->state() == 2) downloader_->resume();
}
