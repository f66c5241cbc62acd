// Naming, spacing and the worker of the diagnosis packages.
#include "diagnosis/diagnosis_run.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "diagnosis/diagnosis_collection.h"
#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "foundation/text_convert.h"
#include "platform/file_system.h"
#include "platform/win_path.h"
#include "src/report/pharil_client.h"

namespace {

constexpr int64_t kMinimumSpacing = 600000000;  // 60 s in 100 ns ticks

// The tick count of the last package; only the UI thread reads and writes it.
int64_t g_last_package_ticks = 0;

std::atomic<DiagnosisUploader> g_uploader{nullptr};

int64_t NowTicks() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

struct DiagnosisJob {
  std::string remote_path;
  std::u16string archive_path;
};

void DiagnosisThreadProc(std::unique_ptr<DiagnosisJob> job) {
  CollectDiagnosis(job->archive_path, {});
  Upload(job->remote_path, job->archive_path);
}

}  // namespace

std::string GetDateText(int64_t ticks) {
  const std::time_t seconds = static_cast<std::time_t>(ticks / 10'000'000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return text;
}

std::string MakeDiagnosisRemotePath(const std::string& tick_text) {
  // The date is the tick's own, so that a package named just before midnight is filed under
  // the day its name says.
  int64_t ticks = 0;
  const auto [end, error] = std::from_chars(tick_text.data(), tick_text.data() + tick_text.size(), ticks);
  if (error != std::errc() || end != tick_text.data() + tick_text.size()) ticks = NowTicks();
  return fmt::format("velmora/diagnosis/{}/{}/{}.7z", PharilClient::PharilDeviceId(), GetDateText(ticks), tick_text);
}

void SetDiagnosisUploader(DiagnosisUploader uploader) { g_uploader.store(uploader); }

std::string StartDiagnosis() { return StartDiagnosis(NowTicks()); }

std::string StartDiagnosis(int64_t now_ticks) {
  if ((now_ticks - g_last_package_ticks) / kMinimumSpacing < 1) return MakeDiagnosisRemotePath(std::to_string(now_ticks));
  g_last_package_ticks = now_ticks;
  const std::string tick = std::to_string(now_ticks);
  auto job = std::make_unique<DiagnosisJob>();
  job->remote_path = MakeDiagnosisRemotePath(tick);
  job->archive_path = platform::JoinWindowsPath(PathManager::Instance().GetProductTempDir(TempDir::kRoot),
                                                Utf8ToWide(fmt::format("{}-{}.7z", "VelmoraDiagnosis", tick)));
  std::string remote = job->remote_path;
  try {
    std::thread(DiagnosisThreadProc, std::move(job)).detach();
  } catch (const std::system_error& e) {
    // The caller still gets its path; this package is not made.
    VLOG("diagnosis thread not started: {}", e.what());
  }
  return remote;
}

bool Upload(const std::string& remote_path, const std::u16string& archive_path) {
  if (!platform::PathExists(archive_path)) return false;
  // The remote path holds only ASCII letters, digits, slashes and dots: it goes in unescaped.
  const std::string path = "/upload/callback_log?remote_path=" + remote_path;
  bool accepted = false;
  if (const DiagnosisUploader upload = g_uploader.load()) {
    const DiagnosisUploadReply response = upload(path, archive_path);
    accepted = response.http_code <= 399 && response.error_code == 0;
    if (!accepted)
      VLOG("upload diagnosis fail, error code [{}], http code [{}]", response.error_code, response.http_code);
  } else {
    VLOG("upload diagnosis fail, no uploader");
  }
  platform::DeleteFile(archive_path);
  return accepted;
}
