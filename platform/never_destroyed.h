// The holder of an object that lives to the very end of the process: its destructor never runs,
// so threads still at work while the process exits (detached workers, handler threads) never meet it dead.
#pragma once

#include <new>
#include <utility>

namespace platform {

// Made where it is declared (a function-local static: on first use, thread-safe) and never torn
// down. No heap: the object lives in the holder's own storage, so leak checkers see no leak.
// A class with a private constructor names `friend class platform::NeverDestroyed<Class>;`.
template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  ~NeverDestroyed() = default;  // deliberately leaves the object alone
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() { return get(); }
  const T& operator*() const { return get(); }
  T* operator->() { return &get(); }
  const T* operator->() const { return &get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform
