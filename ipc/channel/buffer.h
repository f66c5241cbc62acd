// A received message: its bytes, and the routine that releases them when the buffer goes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace conn {

class buffer {
 public:
  // Called with the context (or, without one, the data address) and the size.
  using release_fn = void (*)(void* what, size_t size);

  buffer() = default;
  buffer(void* data, size_t size, void* context, release_fn release)
      : data_(data), size_(size), context_(context), release_(release) {}
  // A buffer of `size` bytes of its own (empty when memory runs out).
  static buffer allocate(size_t size);
  ~buffer() { reset(); }
  buffer(buffer&& other) noexcept { *this = static_cast<buffer&&>(other); }
  buffer& operator=(buffer&& other) noexcept;
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;

  // Nothing received.
  bool empty() const { return data_ == nullptr || size_ == 0; }
  void* data() const { return data_; }
  size_t size() const { return size_; }
  void reset();

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  void* context_ = nullptr;
  release_fn release_ = nullptr;
};

}  // namespace conn
