// The two reporting loops of a running download: progress every 500 ms and speed every
// second, each on a task of its own, both ended by the download's stop event.
#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "slicedl/options.h"

namespace slicedl {

class SliceManager;

class ProgressHandler {
 public:
  ProgressHandler(Options* options, std::shared_ptr<SliceManager> slice_manager);
  // Waits for the loop to end (the stop event must be set first).
  virtual ~ProgressHandler();

 private:
  void run();
  std::future<void> task_;
  Options* options_;
  std::shared_ptr<SliceManager> slice_manager_;
};

class SpeedHandler {
 public:
  SpeedHandler(int64_t downloaded_now, Options* options, std::shared_ptr<SliceManager> slice_manager);
  virtual ~SpeedHandler();

 private:
  void run();
  std::future<void> task_;
  int64_t initial_downloaded_;
  int64_t last_downloaded_;
  Options* options_;
  std::shared_ptr<SliceManager> slice_manager_;
};

}  // namespace slicedl
