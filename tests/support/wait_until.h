// Waiting, up to a generous bound, for something another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Whether `ready()` came true before the bound ran out (checked every few milliseconds).
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testing_support
