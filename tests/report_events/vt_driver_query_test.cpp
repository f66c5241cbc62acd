// Asking the VT driver through its temporary service and device, and what stays behind.
#include "report_events/vt_driver_query.h"

#include <gtest/gtest.h>

#include "foundation/registry_helpers.h"
#include "platform/registry.h"
#include "tests/report_events/facts_fixture.h"

namespace {

class VtDriverQuery : public testing_support::FactsTest {
 protected:
  std::filesystem::path DriverFile() const {
    return root() / "drives/C/Program Files/Halvorn/Velmora/Application/1.0.0.0/cpuinfo_signed.sys";
  }
  void InstallDriver() const {
    std::filesystem::create_directories(DriverFile().parent_path());
    std::ofstream(DriverFile()) << "driver";
  }
  // Opening the key returns 0 only when it exists, so the service's registry entry stands for its
  // registration.
  static bool ServiceRegistered() {
    platform::RegistryKey key;
    return platform::RegistryKey::Hive(platform::RegHive::kLocalMachine)
               .OpenSubKey(u"SYSTEM\\CurrentControlSet\\Services\\GET_VT", platform::kKeyRead, &key) == 0;
  }
  // The default of 99 is none of the states the driver query yields (1, 0, -1), so it tells a
  // value that was never written from a stored -1.
  static int64_t StoredVtState() {
    return static_cast<int64_t>(
        RegReadQword(RegRoot::kLocalMachine, PathManager::Instance().product_key(), u"VtState", 99));
  }
};

// A result of -1 has two origins, told apart by the registry. An answer of 0 is neither 8192 nor
// 4096, yet the driver did reply, so -1 is stored. When the start, the device or the service
// manager fails there is no reply, and the registry stays untouched at 99.
TEST_F(VtDriverQuery, AnswersAndFailures) {
  const struct {
    const char* what;
    nlohmann::json profile;
    bool driver_file;
    int32_t state;
    int64_t stored;  // 99: not written
  } cases[] = {
      {"VT on", {{"elevated", true}, {"vt_driver", {{"answer", 8192}}}}, true, 1, 1},
      {"VT off", {{"elevated", true}, {"vt_driver", {{"answer", 4096}}}}, true, 0, 0},
      {"an unknown answer is written as -1", {{"elevated", true}, {"vt_driver", {{"answer", 0}}}}, true, -1, -1},
      {"driver file missing: the start fails", {{"elevated", true}}, false, -1, 99},
      {"the device does not open", {{"elevated", true}, {"vt_driver", {{"device_opens", false}}}}, true, -1, 99},
      {"not elevated: no service manager", {{"elevated", false}}, true, -1, 99},
  };
  for (const auto& c : cases) {
    // A new machine root for each case keeps a stored VtState or a driver file from leaking into
    // the next one. The path manager is initialised again after the root changes, and before
    // anything reads its product key.
    testing_support::ScopedMachineRoot fresh_root;
    PathManager::Instance().Init(u"Velmora");
    std::ofstream(fresh_root.path() / "machine.json") << c.profile.dump();
    if (c.driver_file) {
      // The path is built from this iteration's root, not with DriverFile(), which goes by the
      // fixture's own root.
      const auto file = fresh_root.path() / "drives/C/Program Files/Halvorn/Velmora/Application/1.0.0.0/cpuinfo_signed.sys";
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << "driver";
    }
    // The cache must be new as well, since a filled one answers without asking the driver.
    VtDriverState cache;
    EXPECT_EQ(GetVtStateFromDriver(cache), c.state) << c.what;
    // A failure is put into the cache too, as -1.
    EXPECT_EQ(cache.state, c.state) << c.what;
    EXPECT_EQ(StoredVtState(), c.stored) << c.what;
    // Whatever happened, no driver entry of ours is left behind.
    EXPECT_FALSE(ServiceRegistered()) << c.what;
  }
}

TEST_F(VtDriverQuery, LeftoverServiceIsReplacedAndTheAnswerIsAskedOnce) {
  WriteProfile({{"elevated", true}, {"vt_driver", {{"answer", 8192}}}});
  InstallDriver();
  // An earlier run's entry, pointing elsewhere.
  RegWriteString(RegRoot::kLocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\GET_VT", u"DisplayName", u"GET_VT");
  VtDriverState cache;
  EXPECT_EQ(GetVtStateFromDriver(cache), 1);
  // The second call answers from the cache: no driver needed any more.
  std::filesystem::remove(DriverFile());
  // The driver would now answer 4096, which maps to 0. Getting 1 again therefore proves that the
  // cached state was used, and that neither the removed file nor the new profile was looked at.
  WriteProfile({{"elevated", true}, {"vt_driver", {{"answer", 4096}}}});
  EXPECT_EQ(GetVtStateFromDriver(cache), 1);
  // Neither the planted entry nor the one registered for the query may remain.
  EXPECT_FALSE(ServiceRegistered());
}

}  // namespace
