// "Configs.db" and "OTable.db" shared with another process of the product: what one writes,
// the other reads, enciphered column included.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "platform/process.h"
#include "src/common/data/config_table.h"
#include "src/common/data/json_text.h"
#include "src/common/data/oem_table.h"
#include "tests/support/test_root.h"

namespace {

// One side of each exchange is this test process and the other is the velmora_store_peer program,
// which Peer runs with a command and whose output it returns. Rows and component lists are written
// on one side and read on the other, so both must agree on the file, the key format and the
// cipher. If the program does not start, the returned marker matches none of the expected answers
// and the check fails.
std::string Peer(std::vector<std::string> arguments) {
  platform::SpawnRequest request;
  request.program = testing_support::BuildDir() / "tests" / "src" / "velmora_store_peer";
  request.arguments = std::move(arguments);
  return platform::RunAndCapture(request).value_or("<did not start>");
}

class StoreAcrossProcesses : public ::testing::Test {
 protected:
  void SetUp() override { PathManager::Instance().Init(u"Velmora"); }
};

TEST_F(StoreAcrossProcesses, ConfigRowsRoundTripBothWays) {
  // The table stays open while the peer runs, so both processes have the file open at once.
  config_table::ConfigTable table(LocalDatabaseFile(u"Configs.db"));
  ASSERT_TRUE(table.Set({"app.detail.1", R"({"name":"星匣"})", true, R"({"icon":"a.png"})"}));
  // The peer prints json_data in plain text, so it deciphered what this process wrote.
  EXPECT_EQ(Peer({"get", "app.detail.1"}),
            R"({"encrypt":true,"json_data":"{\"icon\":\"a.png\"}","key":"app.detail.1","value":"{\"name\":\"星匣\"}"})");

  // The fourth argument is the encrypt flag, as the read below confirms.
  ASSERT_EQ(Peer({"set", "from.peer", "v2", "1", "secret text"}), "ok");
  const auto item = table.Get("from.peer");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->value, "v2");
  EXPECT_TRUE(item->encrypt);
  EXPECT_EQ(item->json_data, "secret text");
  EXPECT_EQ(Peer({"get", "missing"}), "none");
}

TEST_F(StoreAcrossProcesses, CachedComponentListsRoundTripBothWays) {
  data::ClientUpdateInfo info;
  info.version = "5.2.0.1";
  info.exp_id = "e1";
  info.components = {{42, data::ComponentType::Store, "velmora_store", "https://cdn/s.7z", "AB12", "5.2"}};
  // The temporary table is gone at the end of the statement, before the peer starts.
  oem::OemTable().SaveClientUpdateInfo(80000, info);
  EXPECT_EQ(Peer({"oem-load", "80000"}), CompactJson(info));

  // The keys are already sorted and there are no blanks, so the list can be compared byte for byte
  // after its trip through the store.
  const std::string other =
      R"({"components":[{"md5":"m","name":"android","size":7,"type":3,"url":"u","version":"1"}],"version":"9"})";
  ASSERT_EQ(Peer({"oem-save", "80001", other}), "ok");
  const auto loaded = oem::OemTable().LoadClientUpdateInfo(80001);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(CompactJson(*loaded), other);
  // Nothing was saved for channel 1.
  EXPECT_EQ(Peer({"oem-load", "1"}), "none");
}

}  // namespace
