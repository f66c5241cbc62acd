// Shared pieces of the channel tests: an elevated test machine, message patterns that show any
// lost, repeated, reordered or damaged byte, and a look at the kernel-object files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/channel/channel.h"
#include "ipc/channel/shm.h"
#include "platform/machine_root.h"
#include "tests/support/test_root.h"

namespace channel_testing {

// Byte j of message `seq` from writer `writer`.
inline uint8_t PatternByte(uint32_t writer, uint32_t seq, size_t j) {
  return static_cast<uint8_t>(writer * 29 + seq * 131 + j * 7 + (j >> 8));
}

inline std::vector<uint8_t> Pattern(uint32_t writer, uint32_t seq, size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t j = 0; j < size; ++j) v[j] = PatternByte(writer, seq, j);
  return v;
}

inline bool MatchesPattern(const void* data, size_t size, uint32_t writer, uint32_t seq) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t j = 0; j < size; ++j)
    if (p[j] != PatternByte(writer, seq, j)) return false;
  return true;
}

// Files under kobj/, by name.
inline std::vector<std::string> ObjectFiles() {
  std::vector<std::string> names;
  const auto kobj = platform::MachineRoot() / "kobj";
  if (!std::filesystem::exists(kobj)) return names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(kobj))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  return names;
}

// Polls `pred` until it holds; false when it has not after a minute (the event never came).
template <typename Pred>
bool WaitUntil(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until `n` receivers are connected to the channel.
inline bool WaitForReceivers(conn::channel& ch, int n) {
  return WaitUntil([&] { return __builtin_popcount(std::atomic_ref<uint32_t>(ch.native()->elems->cc).load()) >= n; });
}

// Threads of any process now asleep on one waiter of a channel (`kind` "RD" for receivers waiting
// for an element, "WT" for senders waiting for room), as the waiter's shared count tells.
inline int32_t Sleepers(const std::string& kind, const std::string& channel, bool global) {
  shm::handle count(("_cond_shm__waiter_cond___" + kind + "_CONN__" + channel).c_str(), sizeof(int32_t), global);
  return count.valid() ? std::atomic_ref<int32_t>(*static_cast<int32_t*>(count.get())).load() : 0;
}

// The chunk segments are Global objects: the test machine says the process is elevated, whoever
// runs the tests.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(platform::MachineRoot() / "machine.json") << R"({"elevated": true})"; }
};

}  // namespace channel_testing
