// The machine GUID across running instances of one program: generated once, the same for all,
// and never held up by an instance that died while generating it.
#include "src/report/machine_id/machine_guid.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/src/report/machine_id/machine_fixture.h"
#include "tests/src/report/support/report_peer.h"

namespace {

// Runs peer processes side by side to check that they agree on one machine GUID and that a dead
// one does not block the rest. The test and its peers signal each other through files in a
// temporary directory: peers write results or progress there, and the test creates the release
// file. The inherited set-up provides a machine with disk and processor, hence the GUID made from
// MAC and disk.
class MachineGuid : public testing_support::MachineIdTest {
 protected:
  std::filesystem::path File(const std::string& name) const { return dir_ / name; }
  std::filesystem::path dir_ = testing_support::MakeTempDir("machine-guid");
};

TEST_F(MachineGuid, InstancesSideBySideGetOneGuidGeneratedOnce) {
  const std::string release = File("release").string();
  auto a = testing_support::StartReportPeer({{"device_id", File("a").string()}, {"hold_until", release}});
  auto b = testing_support::StartReportPeer({{"device_id", File("b").string()}, {"hold_until", release}});
  const nlohmann::json ja = testing_support::WaitForJsonFile(File("a"));
  const nlohmann::json jb = testing_support::WaitForJsonFile(File("b"));
  // Creating this file lets both peers end. It comes after both results are in, so the two were
  // alive together, and before the waits, which would otherwise not return.
  std::ofstream(release).close();
  a.Wait();
  b.Wait();
  ASSERT_TRUE(ja.is_object() && jb.is_object());
  EXPECT_EQ(ja["id"], testing_support::kMacAndDiskGuid);
  EXPECT_EQ(jb["id"], ja["id"]);
  EXPECT_EQ(ja["client_id"], ja["id"]);  // the device id is the GUID's hex
  EXPECT_EQ(jb["client_id"], ja["id"]);
  // The flags must differ: exactly one instance generated the GUID and the other took it over.
  EXPECT_NE(ja["generated"], jb["generated"]) << ja << jb;
}

TEST_F(MachineGuid, AnInstanceThatDiesGeneratingHoldsUpNoOne) {
  auto holder = testing_support::StartReportPeer(
      {{"hold_generation", true}, {"ready", File("held").string()}, {"hold_forever", true}});
  ASSERT_TRUE(testing_support::WaitForJsonFile(File("held")).is_discarded());  // an empty file
  auto waiter = testing_support::StartReportPeer(
      {{"open_section", File("opened").string()}, {"device_id", File("waiter").string()}});
  // Once this file exists the waiter has started, so its missing result means more than a slow
  // start.
  testing_support::WaitForJsonFile(File("opened"));
  EXPECT_FALSE(std::filesystem::exists(File("waiter")));  // it waits for the dead one's work
  holder.Terminate();
  holder.Wait();
  const nlohmann::json got = testing_support::WaitForJsonFile(File("waiter"));
  waiter.Wait();
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(got["id"], testing_support::kMacAndDiskGuid);
  EXPECT_TRUE(got["generated"]);
}

TEST_F(MachineGuid, TheDeviceIdShowsTheStoredBytesInOrder) {
  // The stored hashes match the machine, so the stored GUID is kept. Its rising bytes would expose
  // a swap: a GUID printed by fields could begin with 03020100.
  WriteProfileFile(Lines("000102030405060708090a0b0c0d0e0f", testing_support::kMacHash, testing_support::kDiskHash,
                         testing_support::kCpuHash));
  auto peer = testing_support::StartReportPeer({{"device_id", File("id").string()}});
  const nlohmann::json got = testing_support::WaitForJsonFile(File("id"));
  peer.Wait();
  EXPECT_EQ(got["client_id"], "000102030405060708090a0b0c0d0e0f");
}

}  // namespace
