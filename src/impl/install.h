// The install task: the download stage (component list, archives already present, downloads
// with retry and a WinHTTP fallback) and the install stage, with stop, pause and resume.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "slicedl/downloader.h"
#include "src/common/data/client_update_info.h"
#include "src/common/data/oem_table.h"
#include "src/impl/install_impl.h"

class Install final : public InstallImpl {
 public:
  explicit Install(const std::shared_ptr<IInstallNotify>& front_end);
  ~Install() override;

  int32_t Run() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;

 private:
  // What one DownloadWithRetry shares with the downloader's callbacks; the callbacks hold it, so it
  // outlives a callback that arrives late.
  struct DownloadAttempt;

  bool DownloadStage();
  bool InstallStage();
  bool RequestCompInfo();
  std::optional<data::ClientUpdateInfo> FetchClientUpdateInfo();
  void AskDownloadOnlyInstallerToStop();

  void NotifyInit();
  void NotifyComplete();
  void NotifyDownloadProgress(double percent, uint64_t size, data::ComponentType type);

  bool CheckComponentCache();
  bool Download();
  bool DoDownload(const std::u16string& archive, const data::Component& component);
  slicedl::Result DownloadWithRetry(const std::u16string& archive, const data::Component& component);
  // The attempt's result, waited for with a bound on the downloader's silence.
  slicedl::Result AwaitAttempt(const std::shared_future<slicedl::Result>& done, DownloadAttempt& attempt);
  // True (and the attempt marked for a restart) when the stalled download was stopped.
  bool SpeedBasedRetryStrategy(int64_t speed, DownloadAttempt& attempt);
  void OnDownloadProgress(int64_t total, int64_t downloaded, const data::Component& component,
                          const DownloadAttempt& attempt);

  // Waits up to the time for a stop; true when the control word says stop.
  bool WaitForStop(std::chrono::milliseconds time);
  // Ends a stage through BadExit; a step that failed without an exit code still ends non-zero.
  bool Fail(std::string_view message, int32_t fallback_exit_code);

  // The stall strategy counts across downloads and attempts, as one download runs at a time.
  std::atomic<int32_t> stall_count_{0};
  std::atomic<int32_t> resume_count_{0};
  std::atomic<int64_t> last_speed_{0};
  // When the last progress notice went out (100 ns ticks of the system clock; 0 before the first).
  std::atomic<int64_t> progress_stamp_{0};

  std::atomic<uint64_t> total_size_{0};
  std::atomic<uint64_t> downloaded_size_{0};
  bool list_from_cache_ = false;
  std::atomic<bool> pause_notice_pending_{false};
  oem::OemTable oem_table_;

  std::mutex download_mutex_;  // guards downloader_ creation and the last start's future
  std::unique_ptr<slicedl::Downloader> downloader_;
  std::shared_future<slicedl::Result> last_download_;
};
