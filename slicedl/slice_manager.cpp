// Slice plan, index file load/store, completion check, hash check and the final move.
#include "slicedl/slice_manager.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/host_file.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"
#include "slicedl/file_hash.h"
#include "slicedl/file_util.h"
#include "slicedl/index_file.h"
#include "slicedl/slice.h"
#include "slicedl/string_util.h"
#include "slicedl/target_file.h"
#include "slicedl/verbose.h"

namespace slicedl {
namespace {

// Cuts a file into slices, records their progress in an index file beside the target, and turns
// the finished temporary file into the target. A run resumes through loadExistSlice() or plans
// afresh through makeSlices(); on success both leave the temporary file open in target_file_,
// where the slices write and which other runs meet as a sharing violation. finishDownload() then
// stops the slices, saves the index, checks size and hash if asked, and moves the file. The
// manager must already be held by a shared_ptr when slices are made, because they share ownership
// of it.
constexpr int64_t kAutoSingleSliceMax = 15728640;
constexpr int64_t kAutoSliceSize = 10485760;

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
  platform::HostFile file = platform::HostFile::OpenRead(path);
  if (!file.valid()) return false;
  out.clear();
  char block[64 * 1024];
  int64_t offset = 0;
  for (;;) {
    const int64_t n = file.ReadAt(offset, block, sizeof block);
    // A negative count is a failed read and 0 is the end of the file. After a failure `out` may
    // hold the blocks read so far, so it counts only when the result is true.
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(block, static_cast<size_t>(n));
    offset += n;
  }
}

}  // namespace

SliceManager::SliceManager(Options* options, std::string redirect_url)
    : redirect_url_(std::move(redirect_url)), options_(options) {
  // Without options the path stays empty, and flushIndexFile() then returns false at once.
  if (options_) index_file_path_ = indexFilePath(options_->target_file_path);
}

SliceManager::~SliceManager() = default;

std::string SliceManager::indexFilePath(const std::string& target) {
  const std::string dir = GetDirectory(target);
  const size_t pos = target.rfind('\\');
  const std::string name = pos == std::string::npos ? target : target.substr(pos + 1);
  std::string out = dir;
  // Adds the separator only where it is missing: directory C:\dl and name a.bin give
  // C:\dl\a.bin.sliceindex. An empty directory leaves the bare name.
  if (!out.empty() && out.back() != '\\') out.push_back('\\');
  return out + name + ".sliceindex";
}

std::string SliceManager::tmpFilePath() const { return options_->target_file_path + ".slicedl"; }

std::string SliceManager::ifRangeValidator() const {
  // A weak ETag ("W/...") never matches in If-Range.
  if (!etag_.empty() && etag_.rfind("W/", 0) != 0) return etag_;
  // Used when the ETag is missing or weak. If this is empty too, Slice::start() sends no If-Range
  // header.
  return last_modified_;
}

Result SliceManager::discardUnfinished(const std::string& target) {
  // Opening comes first because it shows whether another run holds the file; if so, both files are
  // left alone. A missing temporary file is no obstacle, and a leftover index is still removed.
  TargetFile tmp(target + ".slicedl");
  if (!tmp.open() && platform::GetLastError() == platform::kErrorSharingViolation) return ALREADY_DOWNLOADING;
  // Held (or absent) now: nothing of a running download is touched.
  if (const auto host = HostPath(tmp.path())) platform::RemoveFile(*host);
  if (const auto index = HostPath(indexFilePath(target))) platform::RemoveFile(*index);
  return SUCCESSED;
}

// Takes over earlier progress only when the index, the temporary file and the server's present
// answer agree. etag_ and last_modified_ must already hold that answer's values. The file, size
// and new slices are stored after the last check, so a refused index leaves no half-loaded plan
// behind.
Result SliceManager::loadExistSlice(int64_t file_size, const std::string& content_md5) {
  const VerboseFunctor& log = options_->verbose_functor;
  const auto index_host = HostPath(index_file_path_);
  std::string bytes;
  if (!index_host || !ReadWholeFile(*index_host, bytes)) return OPEN_INDEX_FILE_FAILED;
  IndexRecord record;
  std::string error;
  const IndexParse parsed = ParseIndex(bytes, record, error);
  if (parsed == IndexParse::kBadMagic) return INVALID_INDEX_FORMAT;
  if (parsed == IndexParse::kBadJson) {
    OutputVerbose(log, "Load exist slice exception: {}.\n", error);
    slices_.clear();
    return INVALID_INDEX_FORMAT;
  }
  // With a limit of 3600 seconds an index exactly 3600 old is still used and one of 3601 is not. A
  // negative limit turns the check off.
  if (options_->tmp_file_expired_time >= 0 && NowSeconds() - record.update_time > options_->tmp_file_expired_time)
    return TMP_FILE_EXPIRED;
  if (record.file_size != file_size) {
    OutputVerbose(log, "File size has changed, tmp file expired: {} -> {}.\n", record.file_size, file_size);
    return TMP_FILE_EXPIRED;
  }
  if (options_->check_content_md5 && !IsEqualIgnoreCase(record.content_md5, content_md5)) {
    OutputVerbose(log, "Content md5 has changed, tmp file expired: {} -> {}.\n", record.content_md5, content_md5);
    return TMP_FILE_EXPIRED;
  }
  // A file rewritten with the same size would otherwise be resumed into a mix of old and new.
  if (record.validator_etag != etag_ || record.validator_last_modified != last_modified_) {
    OutputVerbose(log, "Validator has changed, tmp file expired: {} {} -> {} {}.\n", record.validator_etag,
                  record.validator_last_modified, etag_, last_modified_);
    return TMP_FILE_EXPIRED;
  }
  // Only this target's own temporary file is ever resumed: an index that names any other file
  // is stale or planted, and that file is never opened.
  const std::string tmp_path = tmpFilePath();
  if (record.target_tmp_file_path.empty() ||
      !platform::SameWindowsPath(Utf8ToWide(record.target_tmp_file_path), Utf8ToWide(tmp_path))) {
    OutputVerbose(log, "Index file names another temp file: {}.\n", record.target_tmp_file_path);
    return TMP_FILE_CANNOT_RW;
  }
  auto file = std::make_shared<TargetFile>(tmp_path);
  // Opening also claims the file for this run, so it comes before the checks that depend on its
  // contents staying put.
  if (!file->open()) {
    const uint32_t error = platform::GetLastError();
    if (error == platform::kErrorSharingViolation) {
      OutputVerbose(log, "Target file is being downloaded by another run: {}.\n", options_->target_file_path);
      return ALREADY_DOWNLOADING;
    }
    // Missing, unreadable, or not a regular file (a symbolic link is refused).
    return error == platform::kErrorFileNotFound ? TMP_FILE_CANNOT_RW : OPEN_TMP_FILE_FAILED;
  }
  // The temporary file is created for the full size, not grown slice by slice, so its length shows
  // nothing about progress but does tell whether it fits this download.
  if (file->length() != file_size) return TMP_FILE_SIZE_ERROR;
  if (record.url != options_->url) return URL_DIFFERENT;
  if (options_->check_redirect_url && record.redirect_url != redirect_url_) return REDIRECT_URL_DIFFERENT;
  // The recorded offsets become write positions, so the layout is checked before a slice is built
  // from it.
  if (!IsSoundLayout(record.slices, file_size)) {
    OutputVerbose(log, "Load exist slice exception: {}.\n", "slices do not cover the file");
    return INVALID_INDEX_FORMAT;
  }
  slices_.clear();
  // A slice recorded as full comes out of its constructor completed; the others continue behind
  // their recorded capacity.
  for (const IndexSlice& s : record.slices)
    slices_.push_back(std::make_shared<Slice>(s.index, s.begin, s.end, s.capacity, shared_from_this()));
  target_file_ = std::move(file);
  file_size_ = file_size;
  content_md5_ = content_md5;
  OutputVerbose(log, "Load exist slice success.\n");
  dumpSlices();
  return SUCCESSED;
}

Result SliceManager::createTmpFile() {
  auto file = std::make_shared<TargetFile>(tmpFilePath());
  const int64_t size = file_size_.load();
  // An unknown size (-1) is passed as 0, so the file starts empty.
  if (!file->create(size > 0 ? size : 0)) {
    const uint32_t error = platform::GetLastError();
    if (error == platform::kErrorSharingViolation) {
      OutputVerbose(options_->verbose_functor, "Target file is being downloaded by another run: {}.\n",
                    options_->target_file_path);
      return ALREADY_DOWNLOADING;
    }
    OutputVerbose(options_->verbose_functor, "Create target file failed, GLE: {}.\n", error);
    return CREATE_TARGET_FILE_FAILED;
  }
  target_file_ = std::move(file);
  return SUCCESSED;
}

Result SliceManager::makeSlices(bool accept_ranges) {
  slices_.clear();
  // Lets go of the file of an earlier plan, so that this manager does not hold it open while the
  // same path is created anew.
  target_file_.reset();
  if (const Result r = createTmpFile(); r != SUCCESSED) return r;
  const int64_t size = file_size_.load();
  if (size > 0 && accept_ranges) {
    int64_t s = 0;
    const int64_t value = options_->slice_policy_value;
    switch (options_->slice_policy) {
      // Up to 15728640 bytes make one slice, and larger files are cut every 10485760 bytes:
      // 26214400 bytes give two full slices and one of 5242880.
      case AUTO: s = size <= kAutoSingleSliceMax ? size : kAutoSliceSize; break;
      case FIXED_SIZE: s = value; break;
      case FIXED_NUM: s = value < 1 ? 0 : size / value; break;
      default: s = 0; break;
    }
    if (s > 0) {
      int32_t number = 1;
      for (int64_t begin = 0; begin < size; ++number) {
        int64_t end = begin + s - 1;
        // The division for FIXED_NUM rounds down, and the last slice takes the remainder: 10 bytes
        // in 3 slices become 0-2, 3-5 and 6-9. Without this the tenth byte would get a fourth
        // slice.
        if (end > size - 1 || (options_->slice_policy == FIXED_NUM && number == value)) end = size - 1;
        slices_.push_back(std::make_shared<Slice>(number, begin, end, 0, shared_from_this()));
        begin = end + 1;
      }
    }
  } else {
    // With no usable size or no range support the plan is one open slice from byte 0, which is
    // requested without a Range header.
    slices_.push_back(std::make_shared<Slice>(0, 0, -1, 0, shared_from_this()));
  }
  dumpSlices();
  return SUCCESSED;
}

// The slices hold shared pointers back to this manager, so manager and slices keep each other
// alive until the list is emptied. Letting go of the manager alone would free neither.
void SliceManager::clearSlices() {
  std::lock_guard<std::mutex> lock(slices_mutex_);
  slices_.clear();
}

// Starts over on a single whole-file request. Earlier progress is forgotten, since the new slice
// has capacity 0 and writes over the same temporary file, which stays open. The list is swapped
// under the lock because the reporting tasks may be summing it in totalDownloaded().
void SliceManager::planSingleConnection() {
  {
    std::lock_guard<std::mutex> lock(slices_mutex_);
    slices_.clear();
    slices_.push_back(std::make_shared<Slice>(0, 0, -1, 0, shared_from_this()));
  }
  // Cleared so that a refusal noted under the old plan is not held against this one.
  ranges_refused_ = false;
  dumpSlices();
}

bool SliceManager::flushAllSlices() {
  bool ok = true;
  // The flush stands left of && so that a failure in one slice does not skip the slices after it.
  for (const auto& slice : slices_) ok = slice->flushToDisk() && ok;
  return ok;
}

bool SliceManager::flushIndexFile() {
  if (index_file_path_.empty()) return false;
  const auto host = HostPath(index_file_path_);
  if (!host) return false;
  // The index must never claim bytes that a crash could still take back.
  if (target_file_) {
    std::lock_guard<std::recursive_mutex> lock(target_file_->mutex());
    if (target_file_->file().valid()) target_file_->file().Sync();
  }
  IndexRecord record;
  record.content_md5 = content_md5_;
  record.file_size = file_size_.load();
  record.redirect_url = redirect_url_;
  // Records the written bytes alone. Buffered ones exist only in memory, and a resumed slice has
  // to fetch them again.
  for (const auto& slice : slices_)
    record.slices.push_back({slice->index(), slice->begin(), slice->end(), slice->capacity()});
  record.target_tmp_file_path = tmpFilePath();
  record.update_time = NowSeconds();
  record.url = options_->url;
  record.validator_etag = etag_;
  record.validator_last_modified = last_modified_;
  return platform::ReplaceFileDurably(*host, SerializeIndex(record));
}

int64_t SliceManager::totalDownloaded() const {
  std::lock_guard<std::mutex> lock(slices_mutex_);
  int64_t total = 0;
  // Includes buffered bytes, so the reported progress can run ahead of the capacities saved in the
  // index.
  for (const auto& slice : slices_) total += slice->downloaded();
  return total;
}

Result SliceManager::verifyCompleted(bool hash) {
  const int64_t size = file_size_.load();
  Result result = SUCCESSED;
  if (size == -1) {
    // There is no size to compare with, so this result stands unless the hash check below settles
    // the matter.
    result = NOT_CLEARLY_RESULT;
  } else {
    const int64_t sum = totalDownloaded();
    if (sum != size) {
      OutputVerbose(options_->verbose_functor, "Slices total size({}) not qualified({}).\n", sum, size);
      return SLICE_DOWNLOAD_FAILED;
    }
  }
  // ONLY_NO_FILESIZE asks for a hash just where the size comparison above could not be made. A
  // hash given by the caller is used regardless of check_content_md5; the server's MD5 needs that
  // option.
  const bool policy_applies = options_->hash_verify_policy == ALWAYS ||
                              (options_->hash_verify_policy == ONLY_NO_FILESIZE && size == -1);
  const bool have_hash = !options_->hash_value.empty() || (!content_md5_.empty() && options_->check_content_md5);
  if (!hash || !policy_applies || !have_hash) return result;
  return verifyHash();
}

Result SliceManager::verifyHash() {
  const VerboseFunctor& log = options_->verbose_functor;
  const bool by_value = !options_->hash_value.empty();
  if (by_value && !target_file_) return NOT_CLEARLY_RESULT;
  // The caller's hash takes precedence: when the server sent an MD5 as well, only hash_value is
  // compared.
  const HashType type = by_value ? options_->hash_type : MD5;
  const char* what = by_value ? "hash" : "md5";
  OutputVerbose(log, "Start calculate temp file {}.\n", what);
  std::string digest;
  Result r;
  if (target_file_) {
    std::lock_guard<std::recursive_mutex> lock(target_file_->mutex());
    if (target_file_->file().valid()) {
      // Reads through the handle that is already open, so the bytes hashed belong to the very file
      // that moveToTarget() renames. The path is used only when that handle is not valid.
      r = GetFileHash(type, target_file_->file(), options_, digest);
    } else {
      // Stays as the result if the type matches none of the cases.
      r = CALCULATE_HASH_FAILED;
      switch (type) {
        case MD5: r = GetFileMD5(target_file_->path(), options_, digest); break;
        case CRC32: r = GetFileCRC32(target_file_->path(), options_, digest); break;
        case SHA1: r = GetFileSHA1(target_file_->path(), options_, digest); break;
        case SHA256: r = GetFileSHA256(target_file_->path(), options_, digest); break;
      }
    }
  } else {
    r = GetFileMD5(tmpFilePath(), options_, digest);
  }
  if (r != SUCCESSED) {
    OutputVerbose(log, "Calculate temp file {} failed.\n", what);
    return CALCULATE_HASH_FAILED;
  }
  OutputVerbose(log, "Temp file {}: {}.\n", what, digest);
  // Hex digests come in upper or lower case, so "AB12" and "ab12" count as equal.
  if (IsEqualIgnoreCase(digest, by_value ? options_->hash_value : content_md5_)) {
    OutputVerbose(log, "Hash check passed.\n");
    return SUCCESSED;
  }
  OutputVerbose(log, "Hash check not pass.\n");
  return HASH_VERIFY_NOT_PASS;
}

void SliceManager::discardProgress() {
  // A wrong hash does not tell which slice is bad, so the whole progress goes and the next run
  // starts from nothing.
  if (const auto index = HostPath(index_file_path_)) platform::RemoveFile(*index);
  // Removed while still held, so no other run can have taken it meanwhile.
  if (const auto tmp = HostPath(tmpFilePath())) platform::RemoveFile(*tmp);
  if (target_file_) target_file_->close();
}

Result SliceManager::finishDownload(bool hash, CURLM* multi) {
  const VerboseFunctor& log = options_->verbose_functor;
  OutputVerbose(log, "Start flushing cache to disk.\n");
  Result slice_result = SUCCESSED;
  // Every slice is stopped even after one has failed, and the last failure is the one returned.
  // This comes before the index is written, so that it records the final capacities.
  for (const auto& slice : slices_)
    if (const Result r = slice->stop(multi); r != SUCCESSED) slice_result = r;
  // A failure here is only logged: the index serves a later resume, and the finished data does not
  // depend on it.
  if (!flushIndexFile()) OutputVerbose(log, "Flush index file failed.\n");
  if (slice_result != SUCCESSED) return slice_result;
  if (hash) {
    const Result r = verifyCompleted(true);
    // Only a wrong hash throws the data away. After the other failures the temporary file and the
    // index stay, so a later run can pick them up.
    if (r == HASH_VERIFY_NOT_PASS) discardProgress();
    if (r != SUCCESSED) return r;
  }
  return moveToTarget();
}

// An empty file needs no transfer. A fresh empty temporary file passes the size check with no
// slices (0 equals 0), goes through the hash check where one applies, and is moved like a
// downloaded one.
Result SliceManager::finishEmptyFile() {
  file_size_ = 0;
  slices_.clear();
  target_file_.reset();
  if (const Result r = createTmpFile(); r != SUCCESSED) return r;
  const Result r = verifyCompleted(true);
  if (r == HASH_VERIFY_NOT_PASS) discardProgress();
  if (r != SUCCESSED) return r;
  return moveToTarget();
}

Result SliceManager::moveToTarget() {
  const VerboseFunctor& log = options_->verbose_functor;
  // Only the open file, the one whose bytes were checked, is moved.
  if (!target_file_ || !target_file_->renameTo(options_->target_file_path)) {
    OutputVerbose(log, "Rename file failed, GLE: {}, {} => {}.\n", platform::GetLastError(), tmpFilePath(),
                  options_->target_file_path);
    return RENAME_TMP_FILE_FAILED;
  }
  // Removed only after the rename, because until then it is what makes the temporary file
  // resumable. A leftover index is logged and does not turn a finished download into a failure.
  const auto index = HostPath(index_file_path_);
  if (index_file_path_.empty() || !index || !platform::RemoveFile(*index))
    OutputVerbose(log, "Remove index file failed.\n");
  OutputVerbose(log, "Flush cache to disk successful.\n");
  return SUCCESSED;
}

void SliceManager::dumpSlices() {
  if (!options_->verbose_functor) return;
  std::string text;
  for (const auto& s : slices_) {
    // Slice 1 covering 0-99 with 40 bytes written and 10 buffered reads "<1> [0~99] (100), Disk:
    // 40, Buffer: 10". An open slice shows -1 as its end and (*) for its length.
    text += fmt::format("<{}> [{}~{}", s->index(), s->begin(), s->end());
    if (s->end() == -1)
      text += "] (*), Disk: ";
    else
      text += fmt::format("] ({}), Disk: ", s->end() - s->begin() + 1);
    text += fmt::format("{}, Buffer: {}\r\n", s->capacity(), s->bufferedBytes());
  }
  OutputVerbose(options_->verbose_functor, "{}", text);
}

}  // namespace slicedl
