// Downloader front: option block, early results and the entry handler of the last download.
#include "slicedl/downloader.h"

#include <mutex>

#include "platform/host_file.h"
#include "slicedl/curl_setup.h"
#include "slicedl/entry_handler.h"
#include "slicedl/file_util.h"

namespace slicedl {

class DownloaderImpl {
 public:
  Options options;
  // Serialises start and the option setters with each other.
  std::mutex start_mutex;
  // Guards the pointer only; never held while waiting for a task.
  mutable std::mutex handler_mutex;
  std::shared_ptr<EntryHandler> handler;

  std::shared_ptr<EntryHandler> current() const {
    std::lock_guard<std::mutex> lock(handler_mutex);
    return handler;
  }
  bool idle() const {
    const auto h = current();
    return !h || h->state.load() == 0;
  }
};

namespace {

std::once_flag g_curl_global;

std::shared_future<Result> EarlyResult(Result code, ResultFunctor functor) {
  return std::async(std::launch::async,
                    [code, functor = std::move(functor)] {
                      if (functor) functor(code);
                      return code;
                    })
      .share();
}

std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

Downloader::Downloader() : impl_(std::make_unique<DownloaderImpl>()) {
  platform::IgnoreBrokenPipeSignal();
  std::call_once(g_curl_global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Downloader::~Downloader() {
  stop();
  std::shared_ptr<EntryHandler> handler;
  {
    std::lock_guard<std::mutex> lock(impl_->handler_mutex);
    handler.swap(impl_->handler);
  }
  if (handler) handler->wait();
}

void Downloader::setThreadNumber(int number) {
  setOptions([number](Options& o) {
    if (number < 1)
      o.thread_num = 1;
    else if (number <= 100)
      o.thread_num = number;
  });
}

bool Downloader::setOptions(const std::function<void(Options&)>& change) {
  std::lock_guard<std::mutex> lock(impl_->start_mutex);
  const auto handler = impl_->current();
  if (handler && (handler->state.load() != 0)) return false;
  if (handler) handler->wait();  // a stopped task may still read the options
  change(impl_->options);
  return true;
}

std::shared_future<Result> Downloader::start(const std::string& url, const std::u16string& target_file_path,
                                             ResultFunctor result_functor, ProgressFunctor progress_functor,
                                             SpeedFunctor speed_functor) {
  return start(url, WideToUtf8(target_file_path), std::move(result_functor), std::move(progress_functor),
               std::move(speed_functor));
}

std::shared_future<Result> Downloader::start(const std::string& url, const std::string& target_file_path,
                                             ResultFunctor result_functor, ProgressFunctor progress_functor,
                                             SpeedFunctor speed_functor) {
  std::lock_guard<std::mutex> lock(impl_->start_mutex);
  if (!impl_->idle()) return EarlyResult(ALREADY_DOWNLOADING, std::move(result_functor));
  if (url.empty()) return EarlyResult(INVALID_URL, std::move(result_functor));
  const std::string trimmed = TrimSpaces(url);
  // Only http and https are fetched; a URL of spaces alone goes on and fails its requests.
  if (!trimmed.empty() && !IsHttpUrl(trimmed)) return EarlyResult(INVALID_URL, std::move(result_functor));
  std::string target;
  if (!NormalizeTargetFilePath(target_file_path, target))
    return EarlyResult(INVALID_TARGET_FILE_PATH, std::move(result_functor));
  // A link or a folder at the target is refused before anything is fetched.
  if (const auto host = HostPath(target); !host || platform::DownloadTargetError(*host) != 0)
    return EarlyResult(INVALID_TARGET_FILE_PATH, std::move(result_functor));

  std::shared_ptr<EntryHandler> previous;
  {
    std::lock_guard<std::mutex> guard(impl_->handler_mutex);
    previous.swap(impl_->handler);
  }
  previous.reset();  // waits for a stopped task that has not ended yet

  Options& options = impl_->options;
  options.url = trimmed;
  options.target_file_path = target;
  options.result_functor = std::move(result_functor);
  options.progress_functor = std::move(progress_functor);
  options.speed_functor = std::move(speed_functor);
  auto handler = std::make_shared<EntryHandler>();
  std::shared_future<Result> future = handler->start(&options);
  {
    std::lock_guard<std::mutex> guard(impl_->handler_mutex);
    impl_->handler = std::move(handler);
  }
  return future;
}

void Downloader::stop() {
  const auto handler = impl_->current();
  if (!handler) return;
  handler->user_stopped = true;
  impl_->options.stop_event->set();
  handler->state = 0;
}

void Downloader::pause() {
  const auto handler = impl_->current();
  if (!handler || !handler->plan_ready.load()) return;
  int32_t running = 1;
  // Only a running download is paused: one that has just ended stays stopped.
  if (handler->state.compare_exchange_strong(running, 2)) handler->paused = true;
}

void Downloader::resume() {
  const auto handler = impl_->current();
  if (!handler || !handler->plan_ready.load()) return;
  int32_t paused = 2;
  if (handler->state.compare_exchange_strong(paused, 1)) handler->paused = false;
}

int32_t Downloader::state() const {
  const auto handler = impl_->current();
  return handler ? handler->state.load() : 0;
}

}  // namespace slicedl
