// Last-run times under the product key.
#include "foundation/registry_timestamp.h"

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/win32_error.h"

namespace {

class RegistryTimestampTest : public ::testing::Test {
 protected:
  void SetUp() override { PathManager::Instance().Init(u"Velmora"); }
  // Milliseconds since the Unix epoch, the unit in which Save stores its time, so the two can be
  // compared directly.
  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

TEST_F(RegistryTimestampTest, ATimestampGoesToDurationOrStaysInTheObject) {
  RegistryTimestamp named(u"gpu_probe");
  EXPECT_EQ(named.key_path(), u"SOFTWARE\\Halvorn\\Velmora\\Duration");
  const int64_t before = NowMs();
  ASSERT_TRUE(named.Save());
  const auto stored = static_cast<int64_t>(RegReadQword(RegRoot::kCurrentUser, named.key_path(), u"gpu_probe", 0));
  // The stored time must lie between two readings of the same clock, taken before and after Save.
  // The default 0 would fail here.
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, NowMs());
  EXPECT_EQ(named.time_ms(), 0);  // the object's own time stays

  // Without a name there is no registry value to write. Save then puts the time into the object,
  // the reverse of the named case, where time_ms() stays 0.
  RegistryTimestamp unnamed(u"");
  EXPECT_TRUE(unnamed.key_path().empty());
  ASSERT_TRUE(unnamed.Save());
  EXPECT_GE(unnamed.time_ms(), before);
  platform::RegistryKey key;
  EXPECT_EQ(platform::RegistryKey::Hive(RegRoot::kCurrentUser)
                .OpenSubKey(u"SOFTWARE\\Halvorn\\Velmora\\Duration", platform::kKeyRead, &key),
            platform::kErrorSuccess);
  std::u16string name;
  // Index 0 is gpu_probe, so nothing at index 1 means that the unnamed Save added no value to the
  // key.
  EXPECT_EQ(key.EnumValue(1, &name), platform::kErrorNoMoreItems);  // only gpu_probe
}

}  // namespace
