// Hand-overs that another process orders: a chunk filled here, read and returned over there,
// taken again here. ThreadSanitizer cannot see that order, so it is told of it.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace conn {

// The bytes at `p` are ready for whoever takes them next.
inline void handed_over([[maybe_unused]] const void* p) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(p));
#endif
}

// Whatever was written at `p` before its hand-over is seen from here on.
inline void taken_over([[maybe_unused]] const void* p) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(p));
#endif
}

}  // namespace conn
