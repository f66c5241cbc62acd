// Markers under the product key.
#include "foundation/registry_mark.h"

#include <gtest/gtest.h>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"

namespace {

// Init comes before any RegistryMark is made, because a mark's key path lies under the product key
// that PathManager supplies.
class RegistryMarkTest : public ::testing::Test {
 protected:
  void SetUp() override { PathManager::Instance().Init(u"Velmora"); }
};

TEST_F(RegistryMarkTest, AMarkIsSetOnlyByANonZeroValue) {
  const RegistryMark mark(u"velmora.sdk.desktop_link.mark");
  EXPECT_EQ(mark.key_path(), u"SOFTWARE\\Halvorn\\Velmora\\Mark");
  EXPECT_FALSE(mark.IsSet());
  // The value now exists but is 0, so IsSet has to look at the number and not at mere presence.
  ASSERT_TRUE(RegWriteQword(RegRoot::kCurrentUser, mark.key_path(), u"velmora.sdk.desktop_link.mark", 0));
  EXPECT_FALSE(mark.IsSet());
  ASSERT_TRUE(mark.Set());
  // A new object with the name in capitals sees the mark: the state lives in the registry, and
  // value names ignore case.
  EXPECT_TRUE(RegistryMark(u"VELMORA.SDK.DESKTOP_LINK.MARK").IsSet());
  EXPECT_EQ(RegReadQword(RegRoot::kCurrentUser, u"Software\\Halvorn\\Velmora\\Mark", u"velmora.sdk.desktop_link.mark", 9),
            1u);
  EXPECT_FALSE(RegistryMark(u"velmora.sdk.mark").IsSet());
  // HKEY_LOCAL_MACHINE holds no markers.
  EXPECT_FALSE(HklmQwordExists(mark.key_path(), u"velmora.sdk.desktop_link.mark"));
}

}  // namespace
