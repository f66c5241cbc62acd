// The client environment record: its JSON, and the values the machine profile and the registry
// give it.
#include "src/common/env_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "src/report/pharil_client.h"
#include "tests/support/test_child.h"
#include "tests/support/test_root.h"

namespace {

// Checks the environment record from its defaults up to a record filled from a made-up machine.
// The small cases pin the JSON text, the memory rounding and the pre-download switch. The long
// case writes a machine profile and registry values, reads the record, changes the sources and
// reads it again in the same process. Its order matters, because the second read is judged against
// what the first one already fixed.
TEST(EnvInfo, DefaultRecordHasEveryKey) {
  const nlohmann::json j = EnvInfo{};
  // nlohmann::json keeps object keys sorted, so the whole dump can be compared as one string
  // whatever order the fields are filled in. The defaults are not all zero: client_type starts at
  // -1 and the two virtualization states at -2.
  EXPECT_EQ(j.dump(),
            R"({"architecture":"","client_type":-1,"cpu_core_number":0,"cpu_model":"","cpu_vendor":"",)"
            R"("graphics_model":"","graphics_vendor":"","guid":"","hyperv_state":-2,"image_version":"",)"
            R"("is_auto_pre_download":0,"is_open_market":0,"locale":"","login_openid":"","login_type":"",)"
            R"("main_version":"","max_disk_size":0,"media_channel":"","oem_type":0,"physical_memory":0,"qlox_version":"",)"
            R"("region":"","system_version":"","velmora_install_time":0,"velmora_open_time":0,"velmora_version":"",)"
            R"("vexal":"","vt_state":-2})");
  // The dump prints 0 for signed and unsigned numbers alike, so the number's type needs its own
  // check.
  EXPECT_TRUE(j["max_disk_size"].is_number_unsigned());
}

TEST(EnvInfo, PhysicalMemoryPrefersTheInstalledModules) {
  // The first argument counts KiB: 16777216 / 1048576 = 16. The single byte in the second argument
  // plays no part while the first is not zero.
  EXPECT_EQ(PhysicalMemoryGiB(16777216, 1), 16);
  EXPECT_EQ(PhysicalMemoryGiB(0, uint64_t{79} * (uint64_t{1} << 30) / 10), 8);  // 7.9 GiB usable
  // With no module size the byte count is used. A whole 8 GiB stays 8, so the rounding that lifts
  // 7.9 to 8 does not add one to exact sizes.
  EXPECT_EQ(PhysicalMemoryGiB(0, uint64_t{8} << 30), 8);
}

TEST(EnvInfo, PreDownloadSwitchReadsOnlyAQword) {
  PathManager::Instance().Init(u"Velmora");
  const std::u16string key = PathManager::Instance().GetStoreSettingsKey();
  // Nothing has been written yet, and a missing value counts as switched on.
  EXPECT_EQ(GetPreDownloadSwitch(), 1);
  ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, key, u"PreDownloadSwitch", u"0"));
  EXPECT_EQ(GetPreDownloadSwitch(), 1);
  // This replaces the string under the same name. Both hold a zero, so the changed result comes
  // from the value's type alone.
  ASSERT_TRUE(RegWriteQword(RegRoot::kCurrentUser, key, u"PreDownloadSwitch", 0));
  EXPECT_EQ(GetPreDownloadSwitch(), 0);
}

TEST(EnvInfo, RecordFollowsTheMachineAndTheRegistry) {
  std::ofstream(platform::MachineFile("machine.json")) << R"({
    "os_version": "10.0.22631", "locale": "zh-CN", "hypervisor_present": true,
    "installed_memory_kib": 33554432,
    "opengl": {"vendor": "NVIDIA Corporation", "renderer": "NVIDIA GeForce RTX 3060/PCIe/SSE2",
               "version": "4.6.0 NVIDIA 531.79", "core_profile": "4.6"},
    "drives": [{"letter": "C", "free_bytes": 5000}, {"letter": "D", "bus": "nvme", "free_bytes": 107374182400}]
  })";
  PathManager& paths = PathManager::Instance();
  paths.Init(u"Velmora");
  const std::u16string product = paths.product_key();
  // The three Version values written here differ, so a record field that read the wrong product's
  // key would show the wrong number.
  ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, product, u"Version", u"5.1.0.7"));
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, product, u"ChannelId", 0xFFFFFFFFFFFFFFFFull));
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, product, u"ClientType", 3));
  ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, paths.GetRegistryKey(ProductKind::Velmora), u"Version", u"5.0.0.1"));
  ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, paths.GetRegistryKey(ProductKind::VelmoraBox), u"Version", u"2.3.4.5"));
  ASSERT_TRUE(RegWriteQword(RegRoot::kCurrentUser, paths.GetRegistryKey(ProductKind::Velmora), u"AppStoreLaunchTime",
                            1700000000));
  ASSERT_TRUE(RegWriteQword(RegRoot::kCurrentUser, paths.GetStoreSettingsKey(), u"PreDownloadSwitch", 0));

  // The device-identifier library beside the test counts once its signer is trusted.
  ::setenv("VELMORA_TRUSTED_SIGNERS", (testing_support::BuildDir() / "build-signer/signer.pub").c_str(), 1);

  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::json j = GetEnvInfo();
  ::unsetenv("VELMORA_TRUSTED_SIGNERS");
  // Stops here on a wrong key count, since indexing a missing key below would quietly add a null
  // to this non-const object.
  ASSERT_EQ(j.size(), 28u);
  EXPECT_EQ(j["system_version"], "10.0.22631");
  EXPECT_EQ(j["locale"], "zh-CN");
  // The region follows the locale's second half: "zh-CN" gives "CN".
  EXPECT_EQ(j["region"], "CN");
  EXPECT_EQ(j["hyperv_state"], 1);
  EXPECT_EQ(j["physical_memory"], 32);
  // Drive D has the most free bytes, 107374182400 (100 GiB), against 5000 on C.
  EXPECT_EQ(j["max_disk_size"], 107374182400u);
  EXPECT_EQ(j["main_version"], "5.1.0.7");
  EXPECT_EQ(j["velmora_version"], "5.0.0.1");
  EXPECT_EQ(j["qlox_version"], "2.3.4.5");
  EXPECT_EQ(j["image_version"], "1.0.0.0");
  // The channel was written as 64 set bits and comes back as 4294967295, which is 2^32 - 1: the
  // low 32 bits, printed unsigned.
  EXPECT_EQ(j["media_channel"], "4294967295");
  EXPECT_EQ(j["client_type"], 3);
  EXPECT_EQ(j["oem_type"], 0);
  EXPECT_EQ(j["is_auto_pre_download"], 0);
  EXPECT_EQ(j["is_open_market"], 0);
  EXPECT_EQ(j["velmora_open_time"], 1700000000u);
  // No install time is written above, yet the record must give one within 120 seconds of the clock
  // read before the call.
  EXPECT_NEAR(j["velmora_install_time"].get<double>(), static_cast<double>(now), 120);
  EXPECT_EQ(j["guid"], PharilClient::PharilDeviceId());
  // The vendor is shortened from "NVIDIA Corporation", while the renderer text is kept whole.
  EXPECT_EQ(j["graphics_vendor"], "NVIDIA");
  EXPECT_EQ(j["graphics_model"], "NVIDIA GeForce RTX 3060/PCIe/SSE2");
  EXPECT_FALSE(j["vexal"].get<std::string>().empty());
  EXPECT_EQ(j["login_openid"], "");
  EXPECT_FALSE(j["architecture"].get<std::string>().empty());
  EXPECT_GT(j["cpu_core_number"].get<int>(), 0);
  const std::string vendor = j["cpu_vendor"];
  EXPECT_TRUE(vendor == "Intel" || vendor == "AMD" || vendor == "Other" || vendor == "Unknown") << vendor;
  // The default of -2 is not accepted here, so a filled record must have replaced it.
  EXPECT_TRUE(j["vt_state"] == 0 || j["vt_state"] == 1 || j["vt_state"] == -1);

  // The unchanging part stays; what can change is read again.
  std::ofstream(platform::MachineFile("machine.json")) << R"({"os_version": "6.1.7601", "locale": "en-US"})";
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, product, u"ChannelId", 2001));
  const std::filesystem::path dir = testing_support::MakeTempDir("store");
  testing_support::PlaceTestChild(dir / "velmorastore.EXE", {{"sleep_ms", -1}});
  // The child has to be running while the record is read, so it is ended only after GetEnvInfo
  // returns.
  platform::Process store = std::move(*platform::SpawnProcess({dir / "velmorastore.EXE", {}, std::nullopt}).process);
  j = GetEnvInfo();
  store.Terminate();
  store.Wait();
  // The profile now says 6.1.7601 and "en-US", but version and locale keep their first values. The
  // region is read again, so the record pairs "zh-CN" with "US".
  EXPECT_EQ(j["system_version"], "10.0.22631");
  EXPECT_EQ(j["locale"], "zh-CN");
  EXPECT_EQ(j["region"], "US");
  EXPECT_EQ(j["media_channel"], "2001");
  EXPECT_EQ(j["is_open_market"], 1);
}

}  // namespace
