// Per-thread COM apartment bookkeeping.
#include "platform/com.h"

namespace platform {
namespace {

// Counts each thread's nested initialisations and remembers its apartment model, which binds only
// while the count is above zero; once unwound, the thread may choose another.
thread_local int t_init_count = 0;
thread_local uint32_t t_model = 0;

}  // namespace

HResult CoInitializeEx(void* /*reserved*/, uint32_t flags) {
  const uint32_t model = flags & kCoinitApartmentThreaded;
  if (t_init_count > 0 && model != t_model) return kRpcEChangedMode;
  t_model = model;
  return t_init_count++ == 0 ? kSOk : kSFalse;
}

void CoUninitialize() {
  if (t_init_count > 0) --t_init_count;
}

}  // namespace platform
