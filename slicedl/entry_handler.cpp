// The download task: file information, plan, the multi-handle transfer loop and the finish.
#include "slicedl/entry_handler.h"

#include <algorithm>
#include <chrono>
#include <charconv>

#include "slicedl/curl_setup.h"
#include "slicedl/file_util.h"
#include "slicedl/progress_reporting.h"
#include "slicedl/slice.h"
#include "slicedl/slice_manager.h"
#include "slicedl/string_util.h"
#include "slicedl/verbose.h"

namespace slicedl {
namespace {

// Longest wait for socket activity in one pass: stop and pause are seen within it.
constexpr int kPollTimeoutMs = 100;
// When the transfer loop first writes the buffers and the index, at the latest.
constexpr std::chrono::seconds kFirstFlush{1};

// A file-information GET wants the headers only: the first body byte ends the transfer.
size_t WriteBodyCallback(char*, size_t size, size_t count, void* user) {
  // An empty delivery is no body: returning 0 equals its size, so libcurl sees no error and the
  // flag stays false.
  if (size * count == 0) return 0;
  *static_cast<bool*>(user) = true;
  // Taking fewer bytes than were offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
  // fetchFileInfo accepts that code when the flag is set.
  return 0;
}

// libcurl calls this once for each complete header line and goes on only if the returned count
// equals the bytes it passed.
size_t WriteHeaderCallback(char* data, size_t size, size_t count, void* user) {
  return ParseFileInfoHeader(data, size * count, static_cast<FileInfo*>(user));
}

// A stop cuts a running file-information request short; libcurl asks this between reads.
int FileInfoProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer, so curl_easy_perform fails and fetchFileInfo returns
  // false.
  return static_cast<const EntryHandler*>(user)->stopRequested() ? 1 : 0;
}

// Splits a budget among connections: 1000 over 4 gives 250, and 10 over 3 rounds down to 3. The
// value -1 means no limit and must stay -1 rather than be divided; with no parts the total is
// returned whole.
int64_t Share(int64_t total, int64_t parts) {
  if (total == -1) return -1;
  return parts > 0 ? total / parts : total;
}

}  // namespace

// Collects the fields of interest from one header line into info. Lines it does not use still
// return their full size, because any other count would abort the transfer; the null case uses
// that on purpose.
size_t ParseFileInfoHeader(const char* line, size_t size, FileInfo* info) {
  if (!info) return static_cast<size_t>(-1);
  // Also keeps size - 1 below from wrapping around on an empty line.
  if (size < 2) return size;
  const std::string_view text(line, size);
  // With redirects followed, the headers of several responses arrive one after another. Each
  // status line therefore clears what the previous response left, so the Content-Length of a 302
  // page cannot pass for the file's size. Only redirect_url survives the reset.
  if (text.substr(0, 5) == "HTTP/") {
    std::string redirect_url = std::move(info->redirect_url);
    *info = FileInfo();
    info->redirect_url = std::move(redirect_url);
    return size;
  }
  // Leaving the last byte out of the search means at least one byte follows the separator, so rest
  // is never 0.
  const size_t sep = text.substr(0, size - 1).find(": ");
  if (sep == std::string_view::npos) return size;
  const std::string name = ToLower(text.substr(0, sep));
  const size_t value_start = sep + 2;
  const size_t rest = size - value_start;
  // Drops the closing CR LF. For "Content-Length: 42\r\n" the size is 20, sep is 14, value_start
  // is 16 and rest is 4, which leaves "42".
  const std::string value(text.substr(value_start, rest >= 2 ? rest - 2 : rest));
  if (name == "content-length") {
    int64_t length = -1;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // Text without a leading number, a negative number or one too large for int64_t gives -1, the
    // mark for an unknown size.
    info->content_length = (ec == std::errc() && length >= 0) ? length : -1;
    (void)ptr;
  } else if (name == "content-md5") {
    info->content_md5 = value;
  } else if (name == "accept-ranges" && IsEqualIgnoreCase(value, "none")) {
    // Only an explicit "none" rules ranges out; a missing header or another value leaves the
    // field's default.
    info->accept_ranges = false;
  } else if (name == "etag") {
    info->etag = value;
  } else if (name == "last-modified") {
    info->last_modified = value;
  }
  return size;
}

EntryHandler::~EntryHandler() {
  // The task works on this object's members, so it must have ended before any of them is released.
  wait();
  file_info_curl_.reset();
  speed_handler_.reset();
  progress_handler_.reset();
  slice_manager_.reset();
}

void EntryHandler::wait() const {
  // The future is not valid before start, and waiting on it then would be undefined. The task
  // itself must not come here, as it would wait for its own end.
  if (future_.valid()) future_.wait();
}

// Keeps the pointer without copying the options, so they must outlive the task and stay unchanged
// while it runs. Downloader sees to that by refusing changes while the state is not 0 and by
// waiting for a stopped task.
std::shared_future<Result> EntryHandler::start(Options* options) {
  options_ = options;
  // The previous run leaves this event set, and the pause wait relies on it. All flags are put in
  // place before the task is launched; setting the state afterwards could overwrite the 0 of a
  // task that had already ended.
  options_->stop_event->clear();
  user_stopped = false;
  paused = false;
  plan_ready = false;
  state = 1;
  future_ = std::async(std::launch::async, [this] { return run(); }).share();
  return future_;
}

bool EntryHandler::stopRequested() const { return user_stopped.load() || options_->stopRequested(); }

// Wraps download() so that each of its return paths gets the same clean-up. The slices are cleared
// and the target file is released before the result functor runs, and the functor returns before
// the future becomes ready.
Result EntryHandler::run() {
  Result result = download();
  state = 0;
  options_->stop_event->set();
  speed_handler_.reset();
  progress_handler_.reset();
  if (slice_manager_) {
    slice_manager_->clearSlices();
    slice_manager_->releaseTargetFile();
    slice_manager_.reset();
  }
  // Any failure after a user's stop is reported as CANCELED, while a download that still succeeded
  // keeps its success. The stop_event is not consulted here, because it was set a few lines above
  // for every ending.
  if (result != SUCCESSED && (user_stopped.load() || (options_->user_stop_event && options_->user_stop_event->isSet())))
    result = CANCELED;
  if (options_->result_functor) options_->result_functor(result);
  return result;
}

// Makes one request and lets WriteHeaderCallback fill info as the headers arrive. On failure info
// may hold parts of a reply, which is why the retry loop hands in a fresh one each time.
bool EntryHandler::fetchFileInfo(const std::string& url, FileInfo& info, bool by_head) {
  const VerboseFunctor& log = options_->verbose_functor;
  // The handle is kept across attempts, so libcurl can reuse an open connection for the next one.
  if (!file_info_curl_) file_info_curl_ = std::make_shared<ScopedCurl>();
  CURL* curl = file_info_curl_->get();
  if (!curl) return false;
  // Clears every option of the previous attempt, for instance the NOBODY of a HEAD before the
  // confirming GET. Everything needed must therefore be set again below.
  curl_easy_reset(curl);
  SetCommonTransferOptions(curl, *options_, url, "curl_easy_setopt(curl, ", log);
  if (by_head)
    SetOption(curl, CURLOPT_NOBODY, 1L, "curl_easy_setopt(curl, CURLOPT_NOBODY, 1L)", log);
  else
    SetOption(curl, CURLOPT_NOBODY, 0L, "curl_easy_setopt(curl, CURLOPT_NOBODY, 0L)", log);
  SetOption(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_->network_conn_timeout),
            "curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_->network_conn_timeout)", log);
  // The same stall rule as the slices, and a total bound: a server that never answers cannot
  // hold the download.
  if (options_->file_info_timeout_ms > 0)
    SetOption(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_->file_info_timeout_ms),
              "curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_->file_info_timeout_ms)", log);
  // The value -1 switches the stall rule off. Otherwise libcurl ends a transfer that stays below
  // min_speed bytes per second for min_speed_duration seconds.
  if (options_->min_speed != -1) {
    SetOption(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options_->min_speed),
              "curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_->min_speed)", log);
    SetOption(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_->min_speed_duration),
              "curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_->min_speed_duration)", log);
  }
  bool body_seen = false;
  SetOption(curl, CURLOPT_WRITEFUNCTION, &WriteBodyCallback,
            "curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, __WriteBodyCallback)", log);
  SetOption(curl, CURLOPT_WRITEDATA, static_cast<void*>(&body_seen), "curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body)",
            log);
  SetOption(curl, CURLOPT_HEADERFUNCTION, &WriteHeaderCallback,
            "curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, __WriteHeaderCallback)", log);
  SetOption(curl, CURLOPT_HEADERDATA, static_cast<void*>(&info),
            "curl_easy_setopt(curl, CURLOPT_HEADERDATA, (void*)&fileInfo)", log);
  // libcurl calls the progress function only when NOPROGRESS is 0; without this a stop would not
  // interrupt the request.
  SetOption(curl, CURLOPT_NOPROGRESS, 0L, "curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L)", log);
  SetOption(curl, CURLOPT_XFERINFOFUNCTION, &FileInfoProgressCallback,
            "curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, FileInfoProgressCallback)", log);
  SetOption(curl, CURLOPT_XFERINFODATA, static_cast<void*>(this),
            "curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this)", log);
  curl_slist* headers = BuildHeaderList(options_->http_headers);
  if (headers) SetOption(curl, CURLOPT_HTTPHEADER, headers, "curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerChunk)", log);
  const CURLcode code = curl_easy_perform(curl);
  // libcurl does not copy the list, so it is freed only after the transfer. The handle's old
  // pointer to it is dropped by the reset that opens the next attempt.
  if (headers) curl_slist_free_all(headers);
  // A GET that was cut off at its first body byte has done its job, since the headers are in by
  // then. A write error without body_seen is still a failure.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && body_seen)) {
    OutputVerbose(log, "curl_easy_perform failed, CURLcode: {}({}).\n", static_cast<long>(code), curl_easy_strerror(code));
    return false;
  }
  // A body after "Content-Length: 0" says the length was wrong: the size is unknown.
  if (body_seen && info.content_length == 0) info.content_length = -1;
  char* redirect = nullptr;
  // The string belongs to the curl handle, so it is copied into info.
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) info.redirect_url = redirect;
  long http = 0;
  const CURLcode info_code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &http);
  if (info_code != CURLE_OK) {
    OutputVerbose(log, "Get CURLINFO_RESPONSE_CODE failed, CURLcode: {}({}).\n", static_cast<long>(info_code),
                  curl_easy_strerror(info_code));
    return false;
  }
  if (http != 200 && http != 350) {
    OutputVerbose(log, "HTTP response code error, code: {}.\n", http);
    return false;
  }
  return true;
}

// Allows fetch_file_info_retry_times repeats after the first attempt: with 3, the fourth failure
// makes 4 > 3 and ends the loop.
bool EntryHandler::fetchFileInfoWithRetries(FileInfo& info, bool by_head) {
  const VerboseFunctor& log = options_->verbose_functor;
  for (int failures = 0;;) {
    info = FileInfo();
    if (fetchFileInfo(options_->url, info, by_head)) return true;
    OutputVerbose(log, "Fetching file size failed, retry...\n");
    if (++failures > options_->fetch_file_info_retry_times) {
      OutputVerbose(log, "Fetch file size failed.\n");
      return false;
    }
  }
}

// Runs the stages in order: file information, slice plan, transfers, finish. It can return at any
// stage because run() does the clean-up.
Result EntryHandler::download() {
  const VerboseFunctor& log = options_->verbose_functor;
  OutputVerbose(log, "URL: {}.\n", options_->url);
  OutputVerbose(log, "Thread number: {}.\n", options_->thread_num);
  OutputVerbose(log, "Disk Cache Size: {}.\n", options_->disk_cache_size);
  OutputVerbose(log, "Target file path: {}.\n", options_->target_file_path);
  OutputVerbose(log, "Fetching file size...\n");

  FileInfo info;
  if (!fetchFileInfoWithRetries(info, options_->fetch_file_info_by_head)) return FETCH_FILE_INFO_FAILED;
  // Size 0 from a HEAD is taken only when a GET says so too: a server that answers HEAD wrongly
  // must not turn the download into an empty file.
  if (info.content_length == 0 && options_->fetch_file_info_by_head) {
    OutputVerbose(log, "File size 0, confirming with a GET...\n");
    if (!fetchFileInfoWithRetries(info, false)) return FETCH_FILE_INFO_FAILED;
  }
  OutputVerbose(log, "File size: {}.\n", info.content_length);
  // A negative bound means none. An unknown size is -1 and so does not exceed any bound at this
  // point.
  if (options_->max_file_size >= 0 && info.content_length > options_->max_file_size) {
    OutputVerbose(log, "File size above the bound of {}.\n", options_->max_file_size);
    return FETCH_FILE_INFO_FAILED;
  }

  OutputVerbose(log, "Content MD5: {}.\n", info.content_md5);
  OutputVerbose(log, "Redirect URL: {}.\n", info.redirect_url);
  slice_manager_ = std::make_shared<SliceManager>(options_, info.redirect_url);
  slice_manager_->setValidators(info.etag, info.last_modified);
  // An empty file goes the way of every file, through the temporary file, its check and the
  // move, so an earlier file at the target stays until the new one is complete.
  if (info.content_length == 0) return slice_manager_->finishEmptyFile();
  // Tries to go on from an earlier download's slices. ALREADY_DOWNLOADING ends the task, while any
  // other failure only means that a new plan is made below.
  const Result loaded = slice_manager_->loadExistSlice(info.content_length, info.content_md5);
  if (loaded == ALREADY_DOWNLOADING) return loaded;
  if (loaded != SUCCESSED) {
    slice_manager_->setFileSize(info.content_length);
    slice_manager_->setContentMd5(info.content_md5);
    if (const Result r = slice_manager_->makeSlices(info.accept_ranges); r != SUCCESSED) return r;
  }
  // Downloader ignores pause and resume until this is set, so a pause cannot take effect before
  // there are slices to park.
  plan_ready = true;

  if (slice_manager_->verifyCompleted(false) == SUCCESSED) {
    OutputVerbose(log, "All of slices have been downloaded.\n");
    // Bytes that an index claims complete are still checked when a hash is known: a file that
    // failed its check before must not pass now.
    return slice_manager_->finishDownload(true, nullptr);
  }

  CURLM* multi = curl_multi_init();
  if (!multi) {
    OutputVerbose(log, "curl_multi_init failed.\n");
    return INIT_CURL_MULTI_FAILED;
  }
  // The loop finishes the download while the multi handle still exists, as finishDownload is given
  // it; the handle is released only afterwards.
  const Result result = transferLoop(multi);
  curl_multi_cleanup(multi);
  return result;
}

// Starts the first slices, then repeats one pass until nothing is left: honour pause and stop,
// flush when due, move data, and refill free connections. A stop, a multi error and a normal end
// all leave through finishDownload, which settles the result.
Result EntryHandler::transferLoop(CURLM* multi) {
  const VerboseFunctor& log = options_->verbose_functor;
  auto& slices = slice_manager_->slices();
  const int64_t waiting = std::count_if(slices.begin(), slices.end(), [](const std::shared_ptr<Slice>& s) {
    return s->status() == Slice::IDLE && !s->isComplete();
  });
  // Budgets are shared among the connections that will really be used. With thread_num 8 and 3
  // unfinished slices, n is 3 and a max_speed of 900 gives each 300. With n at 0 the full budgets
  // stand.
  const int64_t n = std::min<int64_t>(options_->thread_num, waiting);
  int64_t cache_per_slice = options_->disk_cache_size;
  int64_t speed_per_slice = options_->max_speed;
  if (n > 0) {
    cache_per_slice = options_->disk_cache_size / n;
    speed_per_slice = Share(options_->max_speed, n);
  }
  OutputVerbose(log, "Disk cache per slice: {}.\n", cache_per_slice);
  OutputVerbose(log, "Max speed per slice: {}.\n", speed_per_slice);
  if (options_->thread_num < 1) {
    OutputVerbose(log, "No available slice.\n");
    return UNKNOWN_ERROR;
  }
  int started = 0;
  for (const auto& slice : slices) {
    if (started >= options_->thread_num) break;
    if (slice->status() != Slice::IDLE) continue;
    // Once it is no longer IDLE, the slice cannot be picked a second time by a search for waiting
    // slices.
    slice->setStatus(Slice::TAKEN);
    const Result r = slice->start(multi, cache_per_slice, speed_per_slice);
    if (r != SUCCESSED) {
      OutputVerbose(log, "Slice<{}> start downloading failed: {}.\n", slice->index(), ResultName(r));
      return r;
    }
    OutputVerbose(log, "Slice<{}> start downloading.\n", slice->index());
    ++started;
  }
  if (started == 0) {
    OutputVerbose(log, "No available slice.\n");
    return UNKNOWN_ERROR;
  }
  if (options_->progress_functor) progress_handler_ = std::make_shared<ProgressHandler>(options_, slice_manager_);
  if (options_->speed_functor)
    speed_handler_ = std::make_shared<SpeedHandler>(slice_manager_->totalDownloaded(), options_, slice_manager_);

  int running = 0;
  // The first perform sets the added transfers going and fills running, which the passes below
  // depend on.
  curl_multi_perform(multi, &running);
  OutputVerbose(log, "Start downloading.\n");
  using Clock = std::chrono::steady_clock;
  // A negative interval counts as 0, which makes a flush due on every pass. With 10000 ms the
  // first flush comes after 1 second and later ones 10 seconds apart; with 200 ms the first comes
  // after 200 ms.
  const auto flush_interval = std::chrono::milliseconds(std::max<int32_t>(options_->flush_interval_ms, 0));
  // The first flush comes early, so that a crash in the first seconds resumes too.
  auto next_flush = Clock::now() + std::min<Clock::duration>(flush_interval, kFirstFlush);
  for (;;) {
    // A pause parks only slices with a known end. Others stay attached but make no progress, since
    // nothing is performed while the loop below waits. A stop ends that wait and is handled next.
    if (paused.load() && !stopRequested()) parkTransfers(multi, /*ranged_only=*/true);
    while (paused.load() && !stopRequested()) options_->stop_event->wait(50);
    if (stopRequested()) {
      // What arrived is kept, as for a pause: a stopped download resumes where it was.
      parkTransfers(multi, /*ranged_only=*/false);
      break;
    }
    if (Clock::now() >= next_flush) {
      // Buffers are written before the index, so that the index does not run ahead of the data in
      // the file.
      slice_manager_->flushAllSlices();
      slice_manager_->flushIndexFile();
      next_flush = Clock::now() + flush_interval;
    }
    // Returns early on socket activity, so the timeout only bounds an idle pass. The perform is
    // skipped when the poll failed, which keeps the poll's error code for the check below.
    CURLMcode code = curl_multi_poll(multi, nullptr, 0, kPollTimeoutMs, nullptr);
    if (code == CURLM_OK) code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK && code != CURLM_CALL_MULTI_PERFORM) {
      OutputVerbose(log, "curl_multi_fdset failed, code: {}({}).\n", static_cast<long>(code), curl_multi_strerror(code));
      break;
    }
    // Asked before finished messages are read, so that slices whose range was ignored are planned
    // anew instead of being counted as failures.
    if (slice_manager_->rangesRefused()) fallBackToOneConnection(multi, running);
    // At most one slice is started here per pass, so several connections that end together are
    // refilled over the following passes.
    if (running < options_->thread_num) {
      handleDoneMessages(multi);
      startNextSlice(multi, running);
    }
    if (running <= 0 && !paused.load()) {
      // A transfer started just now may have ended inside its first perform: its message
      // decides whether anything is left to do.
      handleDoneMessages(multi);
      if (!startNextSlice(multi, running)) break;
    }
  }
  OutputVerbose(log, "Downloading end.\n");
  // Reached after a stop or an error as well, so the outcome rests on what the slices hold and not
  // on how the loop ended.
  Result result = slice_manager_->finishDownload(true, multi);
  if (result == SUCCESSED) OutputVerbose(log, "All success!\n");
  return result;
}

// Empties libcurl's queue of finished transfers and turns each into a slice status, which
// startNextSlice then uses to choose what to run.
void EntryHandler::handleDoneMessages(CURLM* multi) {
  const VerboseFunctor& log = options_->verbose_functor;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    // Copied out now because the message is no longer valid once its handle is removed from the
    // multi handle.
    const CURLcode code = msg->data.result;
    std::shared_ptr<Slice> slice;
    for (const auto& s : slice_manager_->slices())
      if (s->handle() == easy) slice = s;
    // Handles that belong to no current slice are skipped.
    if (!slice) continue;
    if (code != CURLE_OK) {
      OutputVerbose(log, "Slice<{}> download failed {}({}).\n", slice->index(), static_cast<long>(code),
                    curl_easy_strerror(code));
      slice->setStatus(Slice::DOWNLOAD_FAILED);
      // This count is what startNextSlice holds against slice_max_failed_times, so each failing
      // branch must raise it.
      slice->countFailure();
    } else if (!slice->replyAccepted()) {
      slice->setStatus(Slice::DOWNLOAD_FAILED);
      slice->countFailure();
    } else if (slice->end() != -1) {
      // A transfer without a curl error may still have delivered too little, so a slice with a
      // known end must also hold all its bytes.
      if (slice->isComplete()) {
        slice->setStatus(Slice::DOWNLOAD_COMPLETED);
      } else {
        slice->setStatus(Slice::DOWNLOAD_FAILED);
        slice->countFailure();
      }
    } else {
      // Without a known end, completeness cannot be judged here; startNextSlice decides once no
      // slice is downloading.
      slice->setStatus(Slice::DOWNLOAD_ENDED_NO_SIZE);
    }
    slice->stop(multi);
  }
}

// Picks waiting slices first, then failed ones, and last a transfer that ended without a known
// end. False means that nothing was started, either because all is done, others are still busy or
// the retries are used up; true means a start was tried, even if it failed.
bool EntryHandler::startNextSlice(CURLM* multi, int& running) {
  const VerboseFunctor& log = options_->verbose_functor;
  auto& slices = slice_manager_->slices();
  std::shared_ptr<Slice> chosen;
  for (const auto& s : slices)
    if (s->status() == Slice::IDLE) {
      chosen = s;
      break;
    }
  if (!chosen) {
    const auto failed = std::find_if(slices.begin(), slices.end(),
                                     [](const std::shared_ptr<Slice>& s) { return s->status() == Slice::DOWNLOAD_FAILED; });
    if (failed != slices.end()) {
      // One slice out of retries makes the whole file impossible to complete, so no other failed
      // slice is retried. With a limit of 3, the third counted failure ends it.
      if ((*failed)->failedTimes() >= options_->slice_max_failed_times) return false;
      chosen = *failed;
      OutputVerbose(log, "Re-download slice<{}>.\n", chosen->index());
    }
  }
  if (!chosen) {
    const bool busy = std::any_of(slices.begin(), slices.end(),
                                  [](const std::shared_ptr<Slice>& s) { return s->status() == Slice::DOWNLOADING; });
    // Other transfers may still add to the file, so the ended one is judged only when they are
    // through.
    if (busy) return false;
    const auto ended = std::find_if(slices.begin(), slices.end(), [](const std::shared_ptr<Slice>& s) {
      return s->status() == Slice::DOWNLOAD_ENDED_NO_SIZE;
    });
    if (ended == slices.end()) return false;
    // With an unknown file size the server's closing of the transfer is the only sign of the end,
    // so it counts as complete.
    if (slice_manager_->fileSize() == -1 || slice_manager_->verifyCompleted(false) == SUCCESSED) {
      (*ended)->setStatus(Slice::DOWNLOAD_COMPLETED);
      return false;
    }
    // A whole-file transfer that ended short: go on from where it stopped, a bounded number
    // of times, like a failed slice.
    (*ended)->countFailure();
    if ((*ended)->failedTimes() >= options_->slice_max_failed_times) return false;
    chosen = *ended;
    OutputVerbose(log, "Re-download slice<{}>.\n", chosen->index());
  }
  // Taken before the perform below changes running. A lone successful start gets its count from
  // that perform; otherwise running is raised by hand, and the next perform in the loop replaces
  // it with the real number.
  const bool alone = running <= 0;
  chosen->setStatus(Slice::TAKEN);
  // The new slice gets its share as one of running + 1: with 3 running and a max_speed of 1000 it
  // gets 250. Slices already running are not adjusted here.
  const Result r = chosen->start(multi, Share(options_->disk_cache_size, running + 1), Share(options_->max_speed, running + 1));
  if (alone) {
    if (r == SUCCESSED) {
      curl_multi_perform(multi, &running);
      OutputVerbose(log, "Slice<{}> start downloading.\n", chosen->index());
    } else {
      OutputVerbose(log, "Slice<{}> start downloading failed: {}.\n", chosen->index(), ResultName(r));
    }
  }
  // This pass goes on even when the start failed: the next one decides again.
  if (r != SUCCESSED || !alone) ++running;
  return true;
}

void EntryHandler::parkTransfers(CURLM* multi, bool ranged_only) {
  // Finished transfers are settled first, so a slice that has just ended gets its true status
  // instead of being parked.
  handleDoneMessages(multi);
  for (const auto& slice : slice_manager_->slices())
    if (slice->status() == Slice::DOWNLOADING && (!ranged_only || slice->end() != -1)) slice->park(multi);
}

// Replaces the slice plan when ranges are refused. The transfers are stopped while their slices
// still exist, before planSingleConnection changes the plan.
void EntryHandler::fallBackToOneConnection(CURLM* multi, int& running) {
  OutputVerbose(options_->verbose_functor, "Server ignores Range, going on over one connection.\n");
  for (const auto& slice : slice_manager_->slices()) slice->stop(multi);
  slice_manager_->planSingleConnection();
  // No transfer is left, so the same pass of the loop goes on to start the new plan's slice as a
  // lone one.
  running = 0;
}

}  // namespace slicedl
