// A second process on the registry store, driven by the cross-process registry tests.
//   registry_peer echo   : says "ready", waits for the test's value, answers with its own
//   registry_peer hammer ID COUNT : COUNT writes into one shared key, each its own transaction
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/win32_error.h"

namespace {

using platform::RegistryKey;

std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> out;
  for (char c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  out.insert(out.end(), {0, 0});
  return out;
}

int Echo() {
  RegistryKey key;
  if (RegistryKey::Hive(platform::RegHive::kCurrentUser)
          .CreateSubKey(u"Software\\Peer", platform::kKeyAllAccess, &key) != platform::kErrorSuccess)
    return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<uint8_t> got;
  while (key.QueryValue(u"FROM_TEST", nullptr, &got) != platform::kErrorSuccess || got != Text("hello")) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (key.SetValue(u"from_peer", platform::kRegSz, Text("world")) != platform::kErrorSuccess) return 4;
  std::printf("done\n");
  return 0;
}

int Hammer(const std::string& id, int count) {
  for (int i = 0; i < count; ++i) {
    RegistryKey key;
    // Every peer creates the same keys at the same time; each must open or make them.
    uint32_t e = RegistryKey::Hive(platform::RegHive::kLocalMachine)
                     .CreateSubKey(u"SOFTWARE\\Shared\\Deep\\Key" + std::u16string(1, u'0' + i % 3),
                                   platform::kKeyAllAccess, &key);
    if (e == platform::kErrorSuccess) {
      std::u16string name(id.begin(), id.end());
      name += u'-';
      for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
      const uint8_t bytes[8] = {static_cast<uint8_t>(i)};
      e = key.SetValue(name, platform::kRegQword, bytes);
    }
    if (e != platform::kErrorSuccess) {
      std::fprintf(stderr, "write %d failed with %u\n", i, e);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "echo") == 0) return Echo();
  if (argc == 4 && std::strcmp(argv[1], "hammer") == 0) return Hammer(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: registry_peer echo | hammer ID COUNT\n");
  return 2;
}
