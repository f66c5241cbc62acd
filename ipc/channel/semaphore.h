// A named semaphore of the channel library: initial count 0, maximum 2147483647.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {
class NamedSemaphore;
}

namespace conn {

class semaphore {
 public:
  semaphore();
  ~semaphore();
  semaphore(const semaphore&) = delete;
  semaphore& operator=(const semaphore&) = delete;

  bool open(const char* name);
  void close();
  bool valid() const { return native_ != nullptr; }

  // Releases it `count` times.
  bool post(uint32_t count);

  platform::NamedSemaphore* native() const { return native_.get(); }

 private:
  std::unique_ptr<platform::NamedSemaphore> native_;
};

}  // namespace conn
