// Progress and speed loops over the slices' atomic counters.
#include "slicedl/progress_reporting.h"

#include "slicedl/slice_manager.h"

namespace slicedl {

// Runs two polling loops, each on its own async task, that read the slice manager's running totals
// and pass them to the caller's functors. A constructor starts its loop only when it has both
// options and a manager. The loop ends on the stop event or the user's stop event, and the
// destructor blocks until it has, so the options must outlive the handlers.
ProgressHandler::ProgressHandler(Options* options, std::shared_ptr<SliceManager> slice_manager)
    : options_(options), slice_manager_(std::move(slice_manager)) {
  if (options_ && slice_manager_) task_ = std::async(std::launch::async, [this] { run(); });
}

ProgressHandler::~ProgressHandler() {
  // task_ is declared first and so destroyed last. Without this wait the loop could still be using
  // slice_manager_ after that member is gone.
  if (task_.valid()) task_.wait();
}

void ProgressHandler::run() {
  for (;;) {
    if (options_->stop_event->wait(500)) return;
    if (options_->user_stop_event && options_->user_stop_event->isSet()) return;
    if (options_->progress_functor)
      options_->progress_functor(slice_manager_->fileSize(), slice_manager_->totalDownloaded());
  }
}

SpeedHandler::SpeedHandler(int64_t downloaded_now, Options* options, std::shared_ptr<SliceManager> slice_manager)
    : initial_downloaded_(downloaded_now),
      last_downloaded_(downloaded_now),
      options_(options),
      slice_manager_(std::move(slice_manager)) {
  if (options_ && slice_manager_) task_ = std::async(std::launch::async, [this] { run(); });
}

SpeedHandler::~SpeedHandler() {
  if (task_.valid()) task_.wait();
}

void SpeedHandler::run() {
  last_downloaded_ = initial_downloaded_;
  for (;;) {
    if (options_->stop_event->wait(1000)) return;
    if (options_->user_stop_event && options_->user_stop_event->isSet()) return;
    const int64_t now = slice_manager_->totalDownloaded();
    // Discarded bytes make the sum fall: nothing is reported until it has grown back.
    if (now >= last_downloaded_) {
      if (options_->speed_functor) options_->speed_functor(now - last_downloaded_);
      // From a base of 1000, totals of 4000, 3000 and 4500 report 3000, nothing, then 500, because
      // the base stays at 4000 through the dip.
      last_downloaded_ = now;
    }
  }
}

}  // namespace slicedl
