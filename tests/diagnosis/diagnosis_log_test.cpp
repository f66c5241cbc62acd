// The diagnosis log's rows, and the two measures of one process it is built on.
#include "diagnosis/diagnosis_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/path_manager.h"
#include "platform/thread_ids.h"
#include "platform/win_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Writes a diagnosis log and checks it row by row, then tries the CPU and memory measures on the
// test's own process. Rows splits the text at CR LF, and the row test relies on fixed positions,
// so a row added to the log moves every index after it. Values that depend on the machine are
// checked by label or range.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  size_t at = 0;
  // "a\r\nb\r\n" gives "a" and "b" and leaves at on 6, the text's size; a last line without its
  // ending leaves it short of that.
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) rows.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "a line without CR LF";
  return rows;
}

TEST(DiagnosisLog, RowsInTheirOrder) {
  PathManager::Instance().Init(u"Velmora");
  // Describes the machine's graphics adapters for this test, one of them twice and out of order,
  // to show both the sorting and the dropping of doubles.
  std::ofstream(testing_support::TestMachineRoot() / "machine.json")
      << R"({"display_adapters": [{"description": "Zeta Graphics"}, {"description": "Alpha Graphics"},
                                  {"description": "Zeta Graphics"}]})";
  const fs::path folder = testing_support::MakeTempDir("diagnosis-log");
  // If the old file were not replaced, its text would remain and spoil the rows.
  std::ofstream(folder / "diagnosis.log") << "an older log, longer than the new one would be ...................";
  WriteDiagnosisLog(platform::ToWindowsPath(folder));
  // Removed before the checks, since a failed ASSERT returns at once and would leave the file to
  // other tests.
  std::filesystem::remove(testing_support::TestMachineRoot() / "machine.json");

  const std::vector<std::string> rows = Rows(testing_support::ReadFileBytes(folder / "diagnosis.log"));
  // An ASSERT, because the fixed indexes below would read past the end of a shorter list.
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_TRUE(rows[0].starts_with("CPU: "));
  EXPECT_TRUE(rows[1].starts_with("windows version: "));
  EXPECT_EQ(rows[2], "GPU: ");
  EXPECT_EQ(rows[3], "Alpha Graphics");  // once each, in byte order
  EXPECT_EQ(rows[4], "Zeta Graphics");
  EXPECT_TRUE(rows[5].starts_with("MainVersion: "));
  EXPECT_EQ(rows[6], "VelmoraVersion: 1.0.0.0");
  EXPECT_EQ(rows[7], "ImageVersion: 1.0.0.0");
  EXPECT_EQ(rows[8], "QloxVersion: 1.0.0.0");
  EXPECT_TRUE(rows[9].starts_with("GUID: "));
  EXPECT_EQ(rows[10], "ChannelId: " + std::to_string(PathManager::Instance().GetChannelId()));
  EXPECT_EQ(rows[11], "env detect desc: ");
  // Nine rows whose values differ between machines, so only their "label: value" form is checked.
  for (int i = 12; i < 21; ++i) EXPECT_NE(rows[i].find(": "), std::string::npos) << rows[i];  // the system block
  // No product process runs: three rows of -1 and 0, and none for the chat runtime.
  EXPECT_EQ(rows[21], "QLoxHeadless.exe cpu:-1 private memory:0");
  EXPECT_EQ(rows[22], "Velmora.exe cpu:-1 private memory:0");
  EXPECT_EQ(rows[23], "VelmoraStore.exe cpu:-1 private memory:0");
  ASSERT_TRUE(rows[24].starts_with("system cpu usage:"));
  // 17 is the length of "system cpu usage:"; stoi reads the digits after it and stops at whatever
  // follows.
  const int usage = std::stoi(rows[24].substr(17));
  EXPECT_GE(usage, 0);
  EXPECT_LE(usage, 100);
}

TEST(DiagnosisLog, ProcessMeasures) {
  // -1 means there is no usage to report, the value the log also shows for a product process that
  // is not running.
  EXPECT_EQ(GetProcessCpuUsage(0), -1);
  const int32_t own = GetProcessCpuUsage(platform::CurrentProcessId());
  EXPECT_GE(own, 0);
  EXPECT_LE(own, 100);

  const auto self = platform::Process::Open(platform::CurrentProcessId());
  ASSERT_TRUE(self);
  const uint64_t before = GetProcessPrivateMemoryKB(*self);
  constexpr size_t kBlock = 64 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  // Writing to the block makes the system back its pages with memory; untouched pages might not
  // count as used.
  std::memset(block.get(), 1, kBlock);
  const uint64_t after = GetProcessPrivateMemoryKB(*self);
  // 64 MB are 65536 KB, so the growth must be at least 64512 KB.
  EXPECT_GE(after, before + (kBlock >> 10) - 1024);  // the block, give or take a freed neighbour
}

}  // namespace
