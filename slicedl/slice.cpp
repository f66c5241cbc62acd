// Slice transfer: easy-handle set-up, reply checks, buffering and positioned writes.
#include "slicedl/slice.h"

#include <charconv>
#include <cstring>
#include <new>

#include "slicedl/curl_setup.h"
#include "slicedl/slice_manager.h"
#include "slicedl/string_util.h"
#include "slicedl/target_file.h"
#include "slicedl/verbose.h"

namespace slicedl {
namespace {

// Moves one byte range from a libcurl transfer into the target file. start() builds an easy handle
// and adds it to the caller's multi handle; libcurl then feeds the header callback, which notes
// Content-Range, and the body callback, which has the reply checked once and buffers or writes the
// bytes. stop() or park() takes the handle off and settles the buffer. capacity_ counts the bytes
// written, so the next write goes to begin_ + capacity_ and a restarted slice asks for what
// follows.
constexpr long kReceiveBufferSize = 512 * 1024;

// Takes a non-negative decimal number that fills the whole text: "12x", " 5", "-5", an empty text
// and a value too large for int64_t all give false.
bool ParseNumber(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && out >= 0;
}

// "bytes A-B/T" (T may be "*").
bool ParseContentRange(std::string_view value, int64_t& first, int64_t& last, int64_t& total) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  if (value.size() < 6 || !IsEqualIgnoreCase(value.substr(0, 6), "bytes ")) return false;
  value.remove_prefix(6);
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  if (!ParseNumber(value.substr(0, dash), first) || !ParseNumber(value.substr(dash + 1, slash - dash - 1), last))
    return false;
  const std::string_view t = value.substr(slash + 1);
  if (t == "*") {
    // -1 stands for a total the server did not tell; checkReply() then skips the comparison with
    // the file size.
    total = -1;
    return true;
  }
  return ParseNumber(t, total);
}

}  // namespace

Slice::Slice(int32_t index, int64_t begin, int64_t end, int64_t capacity, std::shared_ptr<SliceManager> manager)
    : index_(index), begin_(begin), end_(end), capacity_(capacity), slice_manager_(std::move(manager)) {
  // end_ is inclusive, hence the + 1: a slice 0-99 is full at capacity 100. An open slice has no
  // length to compare with and stays IDLE.
  if (end_ != -1 && end_ - begin_ + 1 == capacity) status_ = DOWNLOAD_COMPLETED;
}

Slice::~Slice() {
  releaseHandle(nullptr);
  freeDiskCacheBuffer();
}

Result Slice::start(CURLM* multi, int64_t buffer_size, int64_t max_speed) {
  if (!slice_manager_ || !slice_manager_->options()) return UNKNOWN_ERROR;
  const Options& options = *slice_manager_->options();
  const VerboseFunctor& log = options.verbose_functor;
  status_ = DOWNLOADING;
  // A size of 0 or less turns buffering off. onNewData() sees that there is no buffer and writes
  // each block straight to the file.
  disk_cache_size_ = buffer_size > 0 ? buffer_size : 0;
  disk_cache_data_size_ = 0;
  if (disk_cache_size_ > 0) {
    disk_cache_buffer_.reset(new (std::nothrow) char[static_cast<size_t>(disk_cache_size_)]);
    if (!disk_cache_buffer_) disk_cache_size_ = 0;  // write-through instead
  }
  curl_ = curl_easy_init();
  if (!curl_) {
    OutputVerbose(log, "curl_easy_init failed.\n");
    freeDiskCacheBuffer();
    status_ = DOWNLOAD_FAILED;
    return INIT_CURL_FAILED;
  }
  const std::string& url = slice_manager_->redirectUrl().empty() ? options.url : slice_manager_->redirectUrl();
  SetCommonTransferOptions(curl_, options, url, "curl_easy_setopt(curl_, ", log);
  // -1 switches the stall check off. Otherwise libcurl fails a transfer that stays below min_speed
  // bytes per second for min_speed_duration seconds.
  if (options.min_speed == -1) {
    SetOption(curl_, CURLOPT_LOW_SPEED_LIMIT, 0L, "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 0L)", log);
    SetOption(curl_, CURLOPT_LOW_SPEED_TIME, 0L, "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, 0L)", log);
  } else {
    SetOption(curl_, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.min_speed),
              "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, slice_manager_->options()->min_speed)", log);
    SetOption(curl_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.min_speed_duration),
              "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, slice_manager_->options()->min_speed_duration)", log);
  }
  SetOption(curl_, CURLOPT_NOPROGRESS, 1L, "curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L)", log);
  if (max_speed > 0)
    SetOption(curl_, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(max_speed),
              "curl_easy_setopt(curl_, CURLOPT_MAX_RECV_SPEED_LARGE, (curl_off_t)max_speed)", log);
  SetOption(curl_, CURLOPT_FORBID_REUSE, 0L, "curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 0L)", log);
  // Larger receive blocks: fewer callbacks and copies per byte on a fast link.
  SetOption(curl_, CURLOPT_BUFFERSIZE, kReceiveBufferSize, "curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, 512 KiB)", log);
  SetOption(curl_, CURLOPT_WRITEFUNCTION, &Slice::WriteBodyCallback,
            "curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, __SliceWriteBodyCallback)", log);
  // libcurl keeps this raw pointer and passes it to the static callbacks, so the slice must stay
  // alive for as long as the handle is in use.
  SetOption(curl_, CURLOPT_WRITEDATA, static_cast<void*>(this), "curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this)", log);
  SetOption(curl_, CURLOPT_HEADERFUNCTION, &Slice::WriteHeaderCallback,
            "curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, SliceWriteHeaderCallback)", log);
  SetOption(curl_, CURLOPT_HEADERDATA, static_cast<void*>(this), "curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this)",
            log);
  // libcurl uses the list without copying it. It is therefore a member, freed in releaseHandle()
  // after the easy handle is gone.
  header_chunk_ = BuildHeaderList(options.http_headers);
  // A range of the file the plan was made for, or the whole file when it has changed since.
  if (const std::string validator = slice_manager_->ifRangeValidator(); !validator.empty())
    if (curl_slist* next = curl_slist_append(header_chunk_, ("If-Range: " + validator).c_str())) header_chunk_ = next;
  if (header_chunk_)
    SetOption(curl_, CURLOPT_HTTPHEADER, header_chunk_, "curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, header_chunk_)",
              log);

  // A slice 1000-1999 with 300 bytes written asks for 1300-1999. The buffer is empty at this
  // point, so capacity_ alone gives the resume point. The range and verdict of an earlier attempt
  // are reset here too, or replyAccepted() would reuse them.
  requested_from_ = begin_ + capacity_.load();
  content_range_.clear();
  reply_ = Reply::kUnchecked;
  CURLcode code;
  if (end_ == -1) {
    // A resume offset of 0 makes libcurl send no Range header, which is why checkReply() takes a
    // plain 200 for such a request.
    code = curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(requested_from_));
    OutputVerbose(log, "Slice<{}>, Range: {}-INFINITE.\n", index_, requested_from_);
    if (code != CURLE_OK)
      OutputVerbose(log, "CURLOPT_RESUME_FROM_LARGE failed: {}({}).\n", static_cast<long>(code), curl_easy_strerror(code));
  } else {
    const std::string range = fmt::format("{}-{}", requested_from_, end_);
    // libcurl copies the string, so the local `range` may go out of scope before the transfer
    // runs.
    code = curl_easy_setopt(curl_, CURLOPT_RANGE, range.c_str());
    OutputVerbose(log, "Slice<{}>, Range: {}.\n", index_, range);
    if (code != CURLE_OK)
      OutputVerbose(log, "CURLOPT_RANGE failed: {}({}).\n", static_cast<long>(code), curl_easy_strerror(code));
  }
  if (code != CURLE_OK) {
    // The handle is not on `multi` yet, so nothing has to be taken off it. The same holds when
    // adding it fails below.
    releaseHandle(nullptr);
    freeDiskCacheBuffer();
    status_ = DOWNLOAD_FAILED;
    return SET_CURL_OPTION_FAILED;
  }
  const CURLMcode mcode = curl_multi_add_handle(multi, curl_);
  if (mcode != CURLM_OK) {
    OutputVerbose(log, "curl_multi_add_handle failed: {}({}).\n", static_cast<long>(mcode), curl_multi_strerror(mcode));
    releaseHandle(nullptr);
    freeDiskCacheBuffer();
    status_ = DOWNLOAD_FAILED;
    return ADD_CURL_HANDLE_FAILED;
  }
  return SUCCESSED;
}

// Does nothing once the handle is gone, so stop() and the destructor can both call it. The order
// matters: the handle leaves the multi handle, is cleaned up, and then the header list it points
// to is freed.
void Slice::releaseHandle(CURLM* multi) {
  if (!curl_) return;
  if (multi) {
    const CURLMcode code = curl_multi_remove_handle(multi, curl_);
    if (code != CURLM_OK && code != CURLM_CALL_MULTI_PERFORM && slice_manager_ && slice_manager_->options())
      OutputVerbose(slice_manager_->options()->verbose_functor, "curl_multi_remove_handle failed: {}({}).\n",
                    static_cast<long>(code), curl_multi_strerror(code));
  }
  curl_easy_cleanup(curl_);
  curl_ = nullptr;
  if (header_chunk_) curl_slist_free_all(header_chunk_);
  header_chunk_ = nullptr;
}

Result Slice::stop(CURLM* multi) {
  releaseHandle(multi);
  const UnfinishedSlicePolicy policy =
      slice_manager_ && slice_manager_->options() ? slice_manager_->options()->unfinished_slice_policy : DISCARD_UNFINISHED;
  // DISCARD_UNFINISHED drops running and failed slices, DISCARD_FAILED just the failed ones. A
  // completed slice keeps its data under either policy.
  const bool discard = (policy == DISCARD_UNFINISHED && (status_ == DOWNLOADING || status_ == DOWNLOAD_FAILED)) ||
                       (policy == DISCARD_FAILED && status_ == DOWNLOAD_FAILED);
  Result result = SUCCESSED;
  if (discard) {
    std::lock_guard<std::mutex> lock(lock_);
    // The bytes stay in the file but no longer count: the next start() asks from begin_ again and
    // overwrites them.
    capacity_ = 0;
    disk_cache_data_size_ = 0;
  } else if (!flushToDisk()) {
    result = FLUSH_TMP_FILE_FAILED;
  }
  freeDiskCacheBuffer();
  return result;
}

void Slice::park(CURLM* multi) {
  releaseHandle(multi);
  // Must come before the buffer is freed, or the buffered bytes would be lost. If the write falls
  // short, the missing tail counts neither as written nor as buffered, so the slice turns IDLE
  // below and can fetch it again.
  flushToDisk();
  freeDiskCacheBuffer();
  status_ = isComplete() ? DOWNLOAD_COMPLETED : IDLE;
}

size_t Slice::WriteBodyCallback(char* data, size_t size, size_t count, void* user) {
  Slice* slice = static_cast<Slice*>(user);
  const size_t bytes = size * count;
  // libcurl ends the transfer with a write error when the return value differs from the number of
  // bytes it passed; that is how a false from onNewData() aborts it.
  return slice && slice->onNewData(data, static_cast<int64_t>(bytes)) ? bytes : 0;
}

size_t Slice::WriteHeaderCallback(char* data, size_t size, size_t count, void* user) {
  Slice* slice = static_cast<Slice*>(user);
  const size_t bytes = size * count;
  // libcurl passes one header line per call, without a terminating null, so the view takes its
  // length from `bytes`. The stored value keeps its blanks and line end, which ParseContentRange()
  // trims.
  const std::string_view line(data, bytes);
  // Each reply of a followed redirect starts with its status line: only the last one counts.
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    slice->content_range_.clear();
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos &&
                                                  IsEqualIgnoreCase(line.substr(0, colon), "content-range")) {
    slice->content_range_ = std::string(line.substr(colon + 1));
  }
  return bytes;
}

Slice::Reply Slice::checkReply() {
  long code = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  int64_t first = -1, last = -1, total = -1;
  const bool has_range = ParseContentRange(content_range_, first, last, total);
  const int64_t file_size = slice_manager_->fileSize();
  bool ok = false;
  if (end_ != -1) {
    // A slice 1000-1999 resumed at 1300 accepts a 206 for exactly 1300-1999. A total that differs
    // from the known size means another file, whose bytes must not be mixed in.
    ok = code == 206 && has_range && first == requested_from_ && last == end_ && (total == -1 || total == file_size);
    // A whole file in answer to a range: the server no longer honours Range.
    if (code == 200) slice_manager_->noteRangesRefused();
  } else if (requested_from_ == 0) {
    ok = code == 200 || (code == 206 && has_range && first == 0);
  } else {
    // A 200 would carry the file from byte 0, and its bytes would be written at requested_from_
    // instead.
    ok = code == 206 && has_range && first == requested_from_;
  }
  if (!ok)
    OutputVerbose(slice_manager_->options()->verbose_functor, "Slice<{}> reply refused: HTTP {}, Content-Range: {}.\n",
                  index_, code, content_range_.empty() ? "none" : content_range_);
  return ok ? Reply::kAccepted : Reply::kRefused;
}

bool Slice::replyAccepted() {
  // Checked once per start(), on the first body bytes or, for a reply without a body, when asked
  // afterwards. The response code is read from the handle, so that later question must come before
  // the handle is released; after that an unchecked reply counts as not accepted.
  if (reply_ == Reply::kUnchecked && curl_) reply_ = checkReply();
  return reply_ == Reply::kAccepted;
}

int64_t Slice::limit() const {
  if (end_ != -1) return end_ - begin_ + 1;
  const int64_t size = slice_manager_->fileSize();
  if (size >= 0) return size - begin_;
  // Of unknown size: never more than the caller said the file can have.
  const int64_t bound = slice_manager_->options()->max_file_size;
  // With neither a size nor a bound known, INT64_MAX lets the room check in onNewData() work
  // without a case of its own.
  return bound >= 0 ? bound - begin_ : INT64_MAX;
}

int64_t Slice::writeThrough(const char* bytes, int64_t count) {
  const std::shared_ptr<TargetFile>& file = slice_manager_->targetFile();
  const int64_t written = file ? file->write(begin_ + capacity_.load(), bytes, count) : 0;
  // Grows by what was written, not by what was asked, so after a short write the next request
  // starts right behind the last byte stored. Both callers hold lock_, which keeps the offset and
  // this sum together.
  capacity_ += written;
  return written;
}

bool Slice::onNewData(const char* bytes, int64_t count) {
  // An empty block is no failure, and true keeps the transfer going.
  if (!bytes || count <= 0) return true;
  if (!replyAccepted()) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (!slice_manager_->targetFile()) return false;
  // Never past the slice's end: the bytes up to it are kept, the transfer then fails.
  const int64_t room = limit() - (capacity_.load() + disk_cache_data_size_.load());
  // A slice 0-99 with 60 bytes written and 30 buffered has room for 10. Of a block of 25 the first
  // 10 are kept, and the false returned at the end stops the transfer.
  const bool overflow = count > room;
  if (overflow) count = room > 0 ? room : 0;
  if (count == 0) return false;

  if (!disk_cache_buffer_) return writeThrough(bytes, count) == count && !overflow;
  if (disk_cache_size_ - disk_cache_data_size_.load() >= count) {
    std::memcpy(disk_cache_buffer_.get() + disk_cache_data_size_.load(), bytes, static_cast<size_t>(count));
    disk_cache_data_size_ += count;
    return !overflow;
  }
  // The buffered bytes precede the new ones in the file and must go out first. With a buffer of
  // 1000 holding 900, a block of 300 sends the 900 to the file and then starts the buffer afresh;
  // a block of 1500 would follow them straight to the file. The count is cleared before the write,
  // so downloaded() can dip until capacity_ has grown.
  const int64_t buffered = disk_cache_data_size_.exchange(0);
  if (writeThrough(disk_cache_buffer_.get(), buffered) != buffered) return false;
  if (count <= disk_cache_size_) {
    std::memcpy(disk_cache_buffer_.get(), bytes, static_cast<size_t>(count));
    disk_cache_data_size_ = count;
    return !overflow;
  }
  const int64_t written = writeThrough(bytes, count);
  if (written != count) {
    OutputVerbose(slice_manager_->options()->verbose_functor, "Warning: only write a part of buffer to file: {}/{}.\n",
                  written, count);
    return false;
  }
  return !overflow;
}

bool Slice::flushToDisk() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!disk_cache_buffer_) return true;
  // The count is cleared whatever the write returns. After a short write the tail is given up,
  // capacity_ ends at the last byte stored, and a later start() asks for the rest.
  const int64_t wanted = disk_cache_data_size_.exchange(0);
  if (wanted < 1) return true;
  const int64_t written = slice_manager_->targetFile() ? writeThrough(disk_cache_buffer_.get(), wanted) : 0;
  if (written != wanted) {
    OutputVerbose(slice_manager_->options()->verbose_functor, "Slice[{}] flush to disk failed: {}/{}.\n", index_, written,
                  wanted);
    return false;
  }
  return true;
}

// Drops buffered bytes without writing them, so flushToDisk() must run first when they are to be
// kept.
void Slice::freeDiskCacheBuffer() {
  disk_cache_buffer_.reset();
  disk_cache_size_ = 0;
  disk_cache_data_size_ = 0;
}

}  // namespace slicedl
