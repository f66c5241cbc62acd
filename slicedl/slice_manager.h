// The plan of one download: its slices, the temporary file they write into, and the index
// file from which an interrupted download resumes; also the final check and move.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "slicedl/options.h"
#include "slicedl/result.h"

namespace slicedl {

class Slice;
class TargetFile;

class SliceManager : public std::enable_shared_from_this<SliceManager> {
 public:
  SliceManager(Options* options, std::string redirect_url);
  virtual ~SliceManager();
  SliceManager(const SliceManager&) = delete;
  SliceManager& operator=(const SliceManager&) = delete;

  // 0 when the download resumes from the index file; ALREADY_DOWNLOADING when another run holds
  // the temporary file; any other code means "plan afresh". Only an index that names this
  // target's own temporary file, for this URL, size and validators, with a plan that covers the
  // file, is taken.
  Result loadExistSlice(int64_t file_size, const std::string& content_md5);
  // Creates the temporary file at full size, its space reserved and locked for this run, and cuts
  // the file into slices by the policy. ALREADY_DOWNLOADING while another run holds it;
  // CREATE_TARGET_FILE_FAILED (and nothing left) when it cannot be made, the disk full included.
  Result makeSlices(bool accept_ranges);
  // A file of size 0: an empty temporary file, checked like any, then moved to the target.
  Result finishEmptyFile();
  // The server stopped honouring Range: one whole-file slice over one connection from byte 0.
  void planSingleConnection();
  bool flushAllSlices();
  // Writes the index file atomically and durably (after syncing the temporary file).
  bool flushIndexFile();
  int64_t totalDownloaded() const;
  Result verifyCompleted(bool hash);
  Result finishDownload(bool hash, CURLM* multi);
  void dumpSlices();

  Options* options() const { return options_; }
  std::vector<std::shared_ptr<Slice>>& slices() { return slices_; }
  const std::shared_ptr<TargetFile>& targetFile() const { return target_file_; }
  void releaseTargetFile() { target_file_.reset(); }
  void clearSlices();
  int64_t fileSize() const { return file_size_.load(); }
  void setFileSize(int64_t size) { file_size_ = size; }
  void setContentMd5(std::string md5) { content_md5_ = std::move(md5); }
  // The server's ETag and Last-Modified for the file (empty when it gave none).
  void setValidators(std::string etag, std::string last_modified) {
    etag_ = std::move(etag);
    last_modified_ = std::move(last_modified);
  }
  // What each slice sends as If-Range: a strong ETag, else the Last-Modified date; empty for none.
  std::string ifRangeValidator() const;
  const std::string& redirectUrl() const { return redirect_url_; }
  std::string tmpFilePath() const;

  // Set by a slice whose ranged request was answered with the whole file.
  void noteRangesRefused() { ranges_refused_ = true; }
  bool rangesRefused() const { return ranges_refused_.load(); }

  // "<directory>\<file name>.sliceindex" for a target path.
  static std::string indexFilePath(const std::string& target_file_path);
  // Removes what an unfinished download of a target left (its temporary and index files), so
  // that the next one starts afresh; ALREADY_DOWNLOADING, and nothing removed, while a download
  // of that target runs.
  static Result discardUnfinished(const std::string& target_file_path);

 private:
  Result verifyHash();
  // A file that failed its hash: the index and temporary file go, so the next attempt
  // downloads it again instead of finishing the bad bytes.
  void discardProgress();
  Result createTmpFile();
  // Moves the checked temporary file to the target and removes the index file.
  Result moveToTarget();

  std::string redirect_url_;
  std::atomic<int64_t> file_size_{0};
  std::string content_md5_;
  std::string etag_;
  std::string last_modified_;
  std::string index_file_path_;
  std::vector<std::shared_ptr<Slice>> slices_;
  // Guards changes of the list against the reporting tasks, which only read it.
  mutable std::mutex slices_mutex_;
  std::shared_ptr<TargetFile> target_file_;
  Options* options_;
  std::atomic<bool> ranges_refused_{false};
};

}  // namespace slicedl
