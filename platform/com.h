// COM initialisation per thread: the apartment model a thread joined and how often.
#pragma once

#include <cstdint>

namespace platform {

using HResult = int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;                                       // already initialised
inline constexpr HResult kRpcEChangedMode = static_cast<HResult>(0x80010106);  // other apartment

inline constexpr uint32_t kCoinitMultithreaded = 0x0;
inline constexpr uint32_t kCoinitApartmentThreaded = 0x2;

// CoInitializeEx(nullptr, flags): S_OK the first time on a thread, S_FALSE for each further call
// with the same model, RPC_E_CHANGED_MODE for another model (which needs no uninitialise).
HResult CoInitializeEx(void* reserved, uint32_t flags);
// Undoes one successful CoInitializeEx of this thread; a call without one does nothing.
void CoUninitialize();

}  // namespace platform
