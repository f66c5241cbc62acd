// One byte range of the file and its transfer: an easy handle on the download's multi handle,
// a memory buffer, and the writes of the received bytes at the slice's offsets.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "slicedl/result.h"

namespace slicedl {

class SliceManager;

class Slice {
 public:
  enum Status : int32_t {
    IDLE = 0,
    TAKEN = 1,
    DOWNLOADING = 2,
    DOWNLOAD_FAILED = 3,
    DOWNLOAD_COMPLETED = 4,
    DOWNLOAD_ENDED_NO_SIZE = 5,
  };

  // `end` -1 is an open end. A closed slice whose capacity fills it starts out completed.
  Slice(int32_t index, int64_t begin, int64_t end, int64_t capacity, std::shared_ptr<SliceManager> manager);
  virtual ~Slice();
  Slice(const Slice&) = delete;
  Slice& operator=(const Slice&) = delete;

  // Adds a transfer of the missing part to `multi`, with a buffer of `buffer_size` bytes and
  // a receive limit of `max_speed` bytes per second (0 or less: none).
  Result start(CURLM* multi, int64_t buffer_size, int64_t max_speed);
  // Ends the transfer (taking it off `multi` when given) and keeps or drops the data as the
  // unfinished-slice policy says; FLUSH_TMP_FILE_FAILED when kept bytes could not be written.
  Result stop(CURLM* multi);
  // Takes received bytes: buffers them or writes them at the slice's offsets. False aborts the
  // transfer: a write failed, the reply does not answer this slice's request, or the bytes
  // would run past the slice's end.
  bool onNewData(const char* bytes, int64_t count);
  // Takes a running closed-range transfer off `multi` for a pause, keeping every byte
  // received; the slice is then waiting again (or complete) and resumes from where it got.
  void park(CURLM* multi);
  bool flushToDisk();
  void freeDiskCacheBuffer();

  // After a transfer ended without a libcurl error: whether its reply answered the request
  // (a 206 for the asked range; a 200 only for a whole-file request).
  bool replyAccepted();

  int32_t index() const { return index_; }
  int64_t begin() const { return begin_; }
  int64_t end() const { return end_; }
  int64_t capacity() const { return capacity_.load(); }
  int64_t bufferedBytes() const { return disk_cache_data_size_.load(); }
  // Bytes written plus bytes buffered.
  int64_t downloaded() const { return capacity() + bufferedBytes(); }
  // A closed range whose bytes are all written or buffered.
  bool isComplete() const { return end_ != -1 && end_ - begin_ + 1 == downloaded(); }
  Status status() const { return status_; }
  void setStatus(Status status) { status_ = status; }
  int32_t failedTimes() const { return failed_times_; }
  void countFailure() { ++failed_times_; }
  CURL* handle() const { return curl_; }

 private:
  enum class Reply { kUnchecked, kAccepted, kRefused };

  static size_t WriteBodyCallback(char* data, size_t size, size_t count, void* user);
  static size_t WriteHeaderCallback(char* data, size_t size, size_t count, void* user);
  Reply checkReply();
  // The most bytes this slice may hold in all (its range, or the known file size).
  int64_t limit() const;
  // Writes at begin + capacity and grows capacity; the bytes written.
  int64_t writeThrough(const char* bytes, int64_t count);
  void releaseHandle(CURLM* multi);

  const int32_t index_;
  const int64_t begin_;
  const int64_t end_;
  std::atomic<int64_t> capacity_;
  CURL* curl_ = nullptr;
  curl_slist* header_chunk_ = nullptr;
  int64_t disk_cache_size_ = 0;
  std::atomic<int64_t> disk_cache_data_size_{0};
  std::unique_ptr<char[]> disk_cache_buffer_;
  Status status_ = IDLE;
  int32_t failed_times_ = 0;
  std::shared_ptr<SliceManager> slice_manager_;
  std::mutex lock_;

  int64_t requested_from_ = 0;
  std::string content_range_;
  Reply reply_ = Reply::kUnchecked;
};

}  // namespace slicedl
