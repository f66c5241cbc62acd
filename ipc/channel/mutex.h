// A named mutex of the channel library (session namespace unless the name says "Global\").
// A lock whose previous owner died is reported, handed back and taken again, so callers go on.
#pragma once

#include <functional>
#include <memory>

namespace platform {
class NamedMutex;
}

namespace conn {

class mutex {
 public:
  mutex();
  ~mutex();
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;

  // Closes what it holds, then creates or opens the named mutex (not owned).
  bool open(const char* name);
  void close();
  bool valid() const { return native_ != nullptr; }

  // Waits without limit. When the previous owner had died, `on_abandoned` runs while this thread
  // holds the mutex (before it is handed back and taken again), to mend what the dead owner left.
  bool lock(const std::function<void()>& on_abandoned = {});
  bool unlock();

  platform::NamedMutex* native() const { return native_.get(); }

 private:
  std::unique_ptr<platform::NamedMutex> native_;
};

}  // namespace conn
