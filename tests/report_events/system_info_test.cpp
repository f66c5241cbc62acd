// The system-information block: its rows, the OS name and the performance setting.
#include "report_events/system_info.h"

#include <gtest/gtest.h>

#include "foundation/registry_helpers.h"
#include "platform/registry.h"
#include "tests/report_events/facts_fixture.h"

namespace {

using SystemInfo = testing_support::FactsTest;

// Major and minor number are 10.0 for both Windows 10 and 11, so the build tells them apart: 19045
// gives 10, 22631 gives 11. An unknown version such as 5.1 leaves the number empty, which shows as
// two spaces in the expected name.
TEST_F(SystemInfo, OsName) {
  const std::u16string key = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const struct {
    const char* version;
    const char16_t* display_version;
    // Used only when the display version is empty: the first row has both and shows 22H2, the
    // second falls back on 1809. With neither, the name ends in a space.
    const char16_t* release_id;
    std::u16string name;
  } cases[] = {
      {"10.0.19045", u"22H2", u"2009", u"Microsoft Windows 10 64位 22H2"},
      {"10.0.17763", u"", u"1809", u"Microsoft Windows 10 64位 1809"},
      {"10.0.22631", u"23H2", u"", u"Microsoft Windows 11 64位 23H2"},
      {"6.3.9600", u"", u"", u"Microsoft Windows 8.1 64位 "},
      {"6.1.7601", u"", u"", u"Microsoft Windows 7 64位 "},
      {"5.1.2600", u"", u"", u"Microsoft Windows  64位 "},
  };
  for (const auto& c : cases) {
    WriteProfile({{"os_version", c.version}});
    // Both values are written for every row, even when empty, because the rows share one registry
    // and would otherwise see the previous row's text.
    RegWriteString(RegRoot::kLocalMachine, key, u"DisplayVersion", c.display_version);
    RegWriteString(RegRoot::kLocalMachine, key, u"ReleaseId", c.release_id);
    EXPECT_EQ(GetOsName(), c.name) << c.version;  // the build machine is x64
  }
}

TEST_F(SystemInfo, PerformanceSettingMustBeAQword) {
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryKey::Hive(platform::RegHive::kCurrentUser)
                .CreateSubKey(PathManager::Instance().product_key() + u"\\Settings\\Common", platform::kKeyAllAccess, &key),
            0u);
  // The key exists by now but the value does not, which gives an empty text.
  EXPECT_EQ(GetPerformanceModeText(), u"");
  const auto set = [&](uint32_t type, uint64_t value) {
    // Little-endian, with only the two lowest bytes taken from the value, which is enough for the
    // small numbers used here.
    const uint8_t bytes[8] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), 0, 0, 0, 0, 0, 0};
    // The length has to suit the type: 8 bytes for a QWORD, the first 4 for a DWORD.
    key.SetValue(u"PerformanceMode", type, std::span<const uint8_t>(bytes, type == platform::kRegQword ? 8 : 4));
  };
  const struct {
    uint32_t type;
    uint64_t value;
    std::u16string text;
  } cases[] = {{platform::kRegQword, 0, u"高"},  {platform::kRegQword, 1, u"中"}, {platform::kRegQword, 2, u"低"},
               {platform::kRegQword, 3, u"自定义"}, {platform::kRegQword, 7, u""}, {platform::kRegDword, 1, u""}};
  for (const auto& c : cases) {
    set(c.type, c.value);
    // The number 1 gives a text as a QWORD and none as a DWORD, so the type counts as well as the
    // value. 7 is outside the known settings and gives none either.
    EXPECT_EQ(GetPerformanceModeText(), c.text) << c.value;
  }
}

TEST_F(SystemInfo, NineRowsInOrderFromTheFacts) {
  WriteFile("proc/meminfo", "MemTotal:       16567296 kB\nMemFree:  1 kB\nMemAvailable:    6606028 kB\n");
  WriteProfile({{"procfs_root", "proc"}, {"cpu_name", "Test CPU @ 3.0GHz"}, {"board_product", nullptr},
                {"display_adapters", {{{"description", "GPU A"}, {"driver_date", "1-2-2023"}}}}});
  const SystemInfoBlock block = CollectSystemInfo();
  const std::vector<std::u16string> labels = {u"操作系统", u"CPU型号", u"主板", u"内存", u"显卡型号",
                                              u"OpenGL版本", u"星匣版本", u"星匣路径", u"性能配置"};
  // Stops the test on a wrong row count, before the indexing below could run past the end.
  ASSERT_EQ(block.size(), labels.size());
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(block[i].first, labels[i]);
  EXPECT_EQ(block[1].second, u"Test CPU @ 3.0GHz");
  // The null board product gives an empty text but keeps its row, so the later rows do not move
  // up.
  EXPECT_EQ(block[2].second, u"");
  // 16567296 kB / 1048576 is 15.8, shown as 16, and 6606028 kB is 6.3, shown as 6: the figures are
  // rounded to the nearest, neither cut off nor always raised.
  EXPECT_EQ(block[3].second, u"6GB（可用）/ 16GB（总内存）");  // 15.8 GiB installed, 6.3 GiB free
  EXPECT_EQ(block[4].second, u"GPU A(1-2-2023)");
}

}  // namespace
