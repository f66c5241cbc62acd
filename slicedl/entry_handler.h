// One download from start to end on an asynchronous task of its own: file information, resume
// or plan, the transfer loop over libcurl's multi interface, retries, and the finish.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "slicedl/options.h"
#include "slicedl/result.h"

namespace slicedl {

class SliceManager;
class ProgressHandler;
class SpeedHandler;

// What the file-information request learns. The header fields are those of the last reply of a
// followed redirect.
struct FileInfo {
  bool accept_ranges = true;
  int64_t content_length = -1;
  std::string content_md5;
  std::string redirect_url;
  // The file's validators, kept so that a resume notices a changed file.
  std::string etag;
  std::string last_modified;
};

// Owns one easy handle.
class ScopedCurl {
 public:
  ScopedCurl() : handle_(curl_easy_init()) {}
  ~ScopedCurl() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  ScopedCurl(const ScopedCurl&) = delete;
  ScopedCurl& operator=(const ScopedCurl&) = delete;
  CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

// Parses one reply header line of the file-information request into `info`; answers the
// line's byte count, or -1 (abort) without an info. A status line starts a reply afresh, so a
// redirect's own headers never stand for the file's.
size_t ParseFileInfoHeader(const char* line, size_t size, FileInfo* info);

class EntryHandler {
 public:
  EntryHandler() = default;
  // Waits for the download task to end.
  virtual ~EntryHandler();
  EntryHandler(const EntryHandler&) = delete;
  EntryHandler& operator=(const EntryHandler&) = delete;

  // Launches the download with the front's options; all state is set before it returns.
  std::shared_future<Result> start(Options* options);
  // Waits for the task to end, when one was started.
  void wait() const;
  // A stop through the front, the stop event, or the caller's own stop event.
  bool stopRequested() const;

  std::atomic<bool> user_stopped{false};
  std::atomic<bool> paused{false};
  std::atomic<int32_t> state{0};
  // True once the slice plan exists (the file information has been fetched).
  std::atomic<bool> plan_ready{false};

 private:
  Result run();
  Result download();
  // One attempt: a HEAD, or a GET that ends at the first body byte.
  bool fetchFileInfo(const std::string& url, FileInfo& info, bool by_head);
  bool fetchFileInfoWithRetries(FileInfo& info, bool by_head);
  Result transferLoop(CURLM* multi);
  void handleDoneMessages(CURLM* multi);
  // Starts one slice for the loop; answers whether a slice was chosen.
  bool startNextSlice(CURLM* multi, int& running);
  // The server no longer honours Range: go on over one connection from the start.
  void fallBackToOneConnection(CURLM* multi, int& running);
  // A pause closes the ranged transfers instead of leaving them unread, so the server sends
  // nothing more and no connection times out; they restart from their bytes on resume. A stop
  // closes every transfer so, keeping what each received.
  void parkTransfers(CURLM* multi, bool ranged_only);

  std::shared_future<Result> future_;
  Options* options_ = nullptr;
  std::shared_ptr<SliceManager> slice_manager_;
  std::shared_ptr<ProgressHandler> progress_handler_;
  std::shared_ptr<SpeedHandler> speed_handler_;
  std::shared_ptr<ScopedCurl> file_info_curl_;
};

}  // namespace slicedl
