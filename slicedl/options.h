// The downloader's option block, its enumerations and the four callback types.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "slicedl/event.h"
#include "slicedl/result.h"

namespace slicedl {

enum SlicePolicy : int32_t { AUTO = 0, FIXED_SIZE = 1, FIXED_NUM = 2 };
enum HashVerifyPolicy : int32_t { ALWAYS = 0, ONLY_NO_FILESIZE = 1 };
enum HashType : int32_t { MD5 = 0, CRC32 = 1, SHA1 = 2, SHA256 = 3 };
enum UnfinishedSlicePolicy : int32_t { DISCARD_UNFINISHED = 0, DISCARD_FAILED = 1 };

using ResultFunctor = std::function<void(Result)>;
// (total size or -1, bytes downloaded), every 500 ms while slices transfer.
using ProgressFunctor = std::function<void(long long, long long)>;
// Bytes received since the previous call, every second.
using SpeedFunctor = std::function<void(long long)>;
using VerboseFunctor = std::function<void(const std::string&)>;

struct Options {
  Options();
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  bool check_redirect_url = true;
  bool check_content_md5 = false;
  bool fetch_file_info_by_head = true;
  int32_t thread_num = 1;
  int32_t disk_cache_size = 20 * 1024 * 1024;
  int32_t max_speed = -1;
  int32_t min_speed = -1;
  int32_t min_speed_duration = 0;
  int32_t tmp_file_expired_time = -1;
  int32_t fetch_file_info_retry_times = 1;
  int32_t network_conn_timeout = 3000;
  int32_t slice_max_failed_times = 3;
  SlicePolicy slice_policy = AUTO;
  int64_t slice_policy_value = 0;
  HashVerifyPolicy hash_verify_policy = ALWAYS;
  HashType hash_type = MD5;
  std::string hash_value;
  ResultFunctor result_functor;
  ProgressFunctor progress_functor;
  SpeedFunctor speed_functor;
  VerboseFunctor verbose_functor;
  std::unique_ptr<Event> stop_event;
  Event* user_stop_event = nullptr;
  std::string url;
  // UTF-8 Windows path of the file to produce.
  std::string target_file_path;
  std::map<std::string, std::string> http_headers;
  std::string proxy;
  UnfinishedSlicePolicy unfinished_slice_policy = DISCARD_UNFINISHED;
  // UTF-8 Windows path of a PEM file of certificate authorities trusted beside the system's
  // (a deployment's own CA); empty for the system's alone. Verification is always on.
  std::string ca_file;
  // How often the transfer loop writes the buffers and the index file, in milliseconds.
  int32_t flush_interval_ms = 10000;
  // Total bound of one file-information attempt, in milliseconds, so that a server that never
  // answers it cannot hold the download; the slices' stall rule (min_speed) applies to it too.
  int32_t file_info_timeout_ms = 30000;
  // The most bytes the file may have (the caller knows its size); more fail the download, also
  // from a server that announces no size. -1: no bound.
  int64_t max_file_size = -1;

  // True when the stop event, or a present user stop event, is set.
  bool stopRequested() const;
};

}  // namespace slicedl
