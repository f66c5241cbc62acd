// The downloader's signal object: a flag that threads set, clear and wait for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace slicedl {

class Event {
 public:
  explicit Event(bool initially_set = false) : flag_(initially_set) {}
  void set();
  void clear();
  bool isSet() const;
  // Waits up to `milliseconds` for the flag to be set; answers the flag.
  bool wait(int64_t milliseconds) const;

 private:
  bool flag_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
};

}  // namespace slicedl
