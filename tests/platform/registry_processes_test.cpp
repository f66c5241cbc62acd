// Processes sharing one registry store: writes seen at once, concurrent writers all land.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win32_error.h"

namespace {

using platform::RegHive;
using platform::RegistryKey;

// These tests run a separate peer program through popen on the same registry store and check what
// each process sees of the other's writes. The peer's stdout is the signal line in the echo test:
// "ready" and "done" order the steps, so the test itself needs no sleeping. In the hammer test
// only the exit codes matter, and the values are counted after every peer has ended.
struct PipeCloser {
  void operator()(FILE* f) const { pclose(f); }
};
using Pipe = std::unique_ptr<FILE, PipeCloser>;

Pipe StartPeer(const std::string& args) {
  return Pipe(popen((std::string("'") + VELMORA_REGISTRY_PEER + "' " + args).c_str(), "r"));
}

std::string ReadLine(FILE* f) {
  char line[256] = {};
  // End of output gives an empty string, so a peer that quits early fails the comparison instead
  // of hanging the test.
  if (!std::fgets(line, sizeof line, f)) return "";
  std::string s(line);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

int Finish(Pipe& pipe) {
  // release() gives up ownership first, so PipeCloser won't close the stream a second time. Death
  // by a signal gives -1.
  const int status = pclose(pipe.release());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> out;
  for (char c : s) out.insert(out.end(), {static_cast<uint8_t>(c), 0});
  out.insert(out.end(), {0, 0});
  return out;
}

TEST(RegistryProcesses, EachSeesTheOthersWritesAtOnce) {
  // Both sides keep their store open all along: no reopening makes the writes visible.
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Hive(RegHive::kCurrentUser).CreateSubKey(u"Software\\Peer", platform::kKeyAllAccess, &key),
            platform::kErrorSuccess);
  Pipe peer = StartPeer("echo");
  ASSERT_TRUE(peer);
  // By now the peer holds its key open, so it must notice the next write through that handle.
  ASSERT_EQ(ReadLine(peer.get()), "ready");
  ASSERT_EQ(key.SetValue(u"from_test", platform::kRegSz, Text("hello")), platform::kErrorSuccess);
  EXPECT_EQ(ReadLine(peer.get()), "done");
  std::vector<uint8_t> got;
  EXPECT_EQ(key.QueryValue(u"FROM_PEER", nullptr, &got), platform::kErrorSuccess);
  EXPECT_EQ(got, Text("world"));
  EXPECT_EQ(Finish(peer), 0);
}

TEST(RegistryProcesses, ConcurrentWritersAllLand) {
  constexpr int kPeers = 6;
  constexpr int kWrites = 100;
  std::vector<Pipe> peers;
  // All peers start before the first Finish, so their writes overlap.
  for (int i = 0; i < kPeers; ++i) peers.push_back(StartPeer("hammer p" + std::to_string(i) + " " + std::to_string(kWrites)));
  for (auto& p : peers) EXPECT_EQ(Finish(p), 0);

  int values = 0;
  // A peer writes to key i % 3, so its 100 writes split 34, 33 and 33; six peers give 204, 198 and
  // 198, together 600.
  for (int k = 0; k < 3; ++k) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Hive(RegHive::kLocalMachine)
                  .OpenSubKey(u"SOFTWARE\\Shared\\Deep\\Key" + std::u16string(1, u'0' + k), platform::kKeyRead, &key),
              platform::kErrorSuccess);
    std::u16string name;
    for (uint32_t i = 0; key.EnumValue(i, &name) == platform::kErrorSuccess; ++i) ++values;
  }
  EXPECT_EQ(values, kPeers * kWrites);
  // The shared keys exist once each, whoever made them.
  RegistryKey deep;
  ASSERT_EQ(RegistryKey::Hive(RegHive::kLocalMachine).OpenSubKey(u"SOFTWARE\\Shared\\Deep", platform::kKeyRead, &deep),
            platform::kErrorSuccess);
  std::u16string name;
  // Indexes 0 to 2 are Key0 to Key2; a key made twice would show up at 3.
  EXPECT_EQ(deep.EnumKey(3, &name), platform::kErrorNoMoreItems);
}

}  // namespace
