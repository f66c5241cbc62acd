// Received-message buffers.
#include "ipc/channel/buffer.h"

#include <cstdlib>

namespace conn {

// Ties memory to the function that frees it, so that one owner releases it once. Size zero or a
// failed allocation gives an empty buffer.
buffer buffer::allocate(size_t size) {
  void* p = size ? std::malloc(size) : nullptr;
  if (p == nullptr) return {};
  return buffer(p, size, nullptr, [](void* what, size_t) { std::free(what); });
}

buffer& buffer::operator=(buffer&& other) noexcept {
  if (this != &other) {
    // Frees what this buffer held before taking over; the self-check above keeps a self-move from
    // losing its data.
    reset();
    data_ = other.data_;
    size_ = other.size_;
    context_ = other.context_;
    release_ = other.release_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.context_ = nullptr;
    other.release_ = nullptr;
  }
  return *this;
}

void buffer::reset() {
  // A context, when set, is passed to the release function in place of the data pointer.
  if (release_ && (data_ || context_)) release_(context_ ? context_ : data_, size_);
  data_ = nullptr;
  size_ = 0;
  context_ = nullptr;
  release_ = nullptr;
}

}  // namespace conn
