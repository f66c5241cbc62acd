// Whether the processor's VT is switched on, asked of the product's kernel driver
// "cpuinfo_signed.sys": loaded as the temporary service "GET_VT", asked through one device
// control call on "\\.\InfoDriver", the answer stored as VtState, and the service removed.
#pragma once

#include <cstdint>
#include <mutex>

// The caller's cache: -2 not asked yet, -1 unknown or failed, 0 off, 1 on. Asked once.
struct VtDriverState {
  std::mutex mutex;
  int32_t state = -2;
};

// 1, 0 or -1; the first answer, a failure included, stays in the cache.
int32_t GetVtStateFromDriver(VtDriverState& cache);

// Stops and deletes "GET_VT"; true when it existed and could be opened.
bool RemoveVtDriverService();
