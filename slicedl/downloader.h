// The downloader's front: start, stop, pause and resume of a resumable multi-slice download
// of one file over HTTP or HTTPS into a target path.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "slicedl/options.h"
#include "slicedl/result.h"

namespace slicedl {

class DownloaderImpl;

class Downloader {
 public:
  Downloader();
  // Stops a running download and waits for it to end.
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Taken only while no download runs: below 1 means 1, above 100 is ignored.
  void setThreadNumber(int number);
  // Lets the caller change other options while no download runs; false (and no call) else.
  // Like start, it waits for a stopped download to end: not for use from its callbacks.
  bool setOptions(const std::function<void(Options&)>& change);

  // Downloads `url` to `target_file_path` (a UTF-8 or UTF-16 Windows path). The future and
  // the result functor both get the one result; the functor runs on the download's task.
  std::shared_future<Result> start(const std::string& url, const std::string& target_file_path,
                                   ResultFunctor result_functor, ProgressFunctor progress_functor,
                                   SpeedFunctor speed_functor);
  std::shared_future<Result> start(const std::string& url, const std::u16string& target_file_path,
                                   ResultFunctor result_functor, ProgressFunctor progress_functor,
                                   SpeedFunctor speed_functor);
  // Asks the running download to stop; does not wait (the future tells when it has ended).
  void stop();
  // Pause only a running download, resume only a paused one.
  void pause();
  void resume();
  // 0 stopped, 1 running, 2 paused.
  int32_t state() const;

 private:
  std::unique_ptr<DownloaderImpl> impl_;
};

}  // namespace slicedl
