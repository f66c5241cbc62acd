// The OEM counter: one OR of the channel's bit per table.
#include "src/tool/oem_channels.h"

#include <gtest/gtest.h>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"

namespace {

// Checks that UpdateOemCounter ORs a channel's bit into the OemCounter value under the machine
// registry key, and that one OemChannelMap does this at most once. SetUp deletes the key, so each
// test starts with the value absent, which Counter reports as 1000.
class OemCounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
    DeleteRegistryTree(RegRoot::kLocalMachine, key);
  }
  uint64_t Counter() { return RegReadQword(RegRoot::kLocalMachine, key, u"OemCounter", 1000); }
  std::u16string key;
};

TEST_F(OemCounterTest, OrsTheChannelBitIntoTheStoredSet) {
  const struct {
    std::optional<uint64_t> before;
    const char* channel;
    uint64_t after;  // 1000: still absent
  } cases[] = {
      {std::nullopt, "velmora", 1}, {6, "velmora", 7}, {1, "velmora", 1}, {9, "mirra", 13},
      {2, "unknown", 2},            {std::nullopt, "unknown", 1000},
  };
  for (const auto& c : cases) {
    // The value stored by the case before would otherwise be ORed into this one's result.
    DeleteRegistryTree(RegRoot::kLocalMachine, key);
    if (c.before) {
      ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, key, u"OemCounter", *c.before));
    }
    // Each case needs its own table, because a table that has had its update writes nothing more.
    // For "mirra" the stored 9 gains bit 4 and becomes 13.
    OemChannelMap table;
    UpdateOemCounter(table, c.channel);
    EXPECT_EQ(Counter(), c.after) << c.channel;
  }
}

TEST_F(OemCounterTest, ATableCountsOnlyOnce) {
  OemChannelMap& table = GetOemChannelMap();
  EXPECT_EQ(&table, &GetOemChannelMap());
  UpdateOemCounter(table, "unknown");  // uses up the one update
  UpdateOemCounter(table, "velmora");
  EXPECT_EQ(Counter(), 1000u);

  OemChannelMap fresh;
  UpdateOemCounter(fresh, "velmora");
  // Back to 0, so that a second OR by the same table would show as 1.
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, key, u"OemCounter", 0));
  UpdateOemCounter(fresh, "velmora");
  EXPECT_EQ(Counter(), 0u);
}

}  // namespace
