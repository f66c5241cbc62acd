// The OEM cache of component lists in "OTable.db".
#include "src/common/data/oem_table.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"

namespace {

// The tests save component lists in an OemTable under a channel number and load them again, or
// plant raw rows to see how a load treats them. This sample supplies the list for the round trip,
// and its first size needs more than 32 bits, so a narrowed field would show up there. It leaves
// exp_id unset, which must still hold after loading.
data::ClientUpdateInfo SampleList() {
  data::ClientUpdateInfo info;
  info.version = "5.2.0.1";
  info.components = {
      {123456789012ull, data::ComponentType::Store, "velmora_store", "https://cdn/a.7z", "ABCDEF", "5.2"},
      {7, data::ComponentType::AndroidSubsystem, "android", "https://cdn/b.7z", "0123", "1.0"},
  };
  return info;
}

class OemTableTest : public ::testing::Test {
 protected:
  void SetUp() override { PathManager::Instance().Init(u"Velmora"); }
};

TEST_F(OemTableTest, SavedListLoadsBackEqualPerChannel) {
  oem::OemTable table;
  ASSERT_TRUE(table.IsOpen());
  EXPECT_FALSE(table.LoadClientUpdateInfo(80000));

  const auto saved = SampleList();
  table.SaveClientUpdateInfo(80000, saved);
  const auto loaded = table.LoadClientUpdateInfo(80000);
  ASSERT_TRUE(loaded);
  // Comparing as JSON covers each field that is written out.
  EXPECT_EQ(nlohmann::json(*loaded), nlohmann::json(saved));
  EXPECT_FALSE(loaded->exp_id);
  EXPECT_FALSE(table.LoadClientUpdateInfo(80001));

  auto with_exp = saved;
  with_exp.exp_id = "exp-7";
  table.SaveClientUpdateInfo(80000, with_exp);
  // The second save under the same channel replaces the first.
  EXPECT_EQ(table.LoadClientUpdateInfo(80000)->exp_id, "exp-7");
}

TEST_F(OemTableTest, KeepsTheListAsCompactSortedJsonUnderTheChannelKey) {
  oem::OemTable table;
  data::ClientUpdateInfo info;
  info.version = "1";
  info.components = {{1, data::ComponentType::Store, "s", "u", "m", "v"}};
  // The largest 64-bit channel must appear in the key as an unsigned number; read as signed it
  // would be -1.
  table.SaveClientUpdateInfo(18446744073709551615ull, info);
  const auto row = table.Get("oem.channel.client_update_info.18446744073709551615");
  ASSERT_TRUE(row);
  // An unset exp_id leaves no key behind, not even a null.
  EXPECT_EQ(row->value,
            R"({"components":[{"md5":"m","name":"s","size":1,"type":1,"url":"u","version":"v"}],"version":"1"})");
  EXPECT_FALSE(row->encrypt);
  EXPECT_EQ(row->json_data, "");
}

TEST_F(OemTableTest, AnUnusableCachedValueCountsAsNothingCached) {
  oem::OemTable table;
  for (const char* value : {"{}", "not json", R"({"version":"1","components":{}})", "[]", ""}) {
    // Writes the row directly, since SaveClientUpdateInfo could not produce such values.
    ASSERT_TRUE(table.Set({oem::OemTable::CacheKey(5), value, false, ""}));
    EXPECT_FALSE(table.LoadClientUpdateInfo(5)) << value;
  }
  // One incomplete component makes the whole list unusable, while an empty list is a valid one.
  EXPECT_FALSE(ParseClientUpdateInfo(R"({"version":"1","components":[{"size":1}]})"));
  EXPECT_TRUE(ParseClientUpdateInfo(R"({"version":"1","components":[]})"));
}

}  // namespace
