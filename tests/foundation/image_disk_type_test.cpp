// The image-disk type from the disk scan, and the answer a run gives before and after it.
#include "foundation/image_disk_type.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "tests/support/test_root.h"

namespace {

// Spelled out here instead of asked from PathManager, so if the product stored its value under
// another key, Stored() would give its default and the checks would fail.
const std::u16string kProductKey = u"SOFTWARE\\Halvorn\\Velmora";

// Detection stores 0 or 1 in these tests, so the default 9 can only mean that nothing has been
// stored yet.
uint64_t Stored() { return RegReadQword(RegRoot::kLocalMachine, kProductKey, u"VDIImageDiscType", 9); }

TEST(ImageDiskType, DetectionComparesTheImageFolderWithTheSolidStateDrives) {
  // A drive without a "solid_state" field counts as solid-state. In the third case C: would
  // therefore give 1, but the folder lies on the rotating D:, so the answer is 0.
  const struct {
    const char* name;
    const char* profile;
    const char16_t* install_path;  // nullptr: the default on C:
    uint64_t value;
  } cases[] = {
      {"only rotating disks", R"({"drives": [{"letter": "C", "solid_state": false}]})", nullptr, 0},
      {"image folder on the solid-state C:", "{}", nullptr, 1},
      {"image folder on the rotating D:",
       R"({"drives": [{"letter": "C"}, {"letter": "D", "solid_state": false}]})", u"d:\\Velmora", 0},
      {"image folder on a solid-state USB D:", R"({"drives": [{"letter": "C", "solid_state": false},
         {"letter": "D", "bus": "usb"}]})", u"D:\\Velmora", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedMachineRoot root;
    std::ofstream(root.path() / "machine.json") << c.profile;
    PathManager::Instance().Init(u"Velmora");
    if (c.install_path) RegWriteString(RegRoot::kLocalMachine, kProductKey, u"InstallPath", c.install_path);
    // Called directly, detection has stored its value by the time it returns, so no waiting is
    // needed here. InstallPath has to be written before this call.
    DetectImageDiskType();
    EXPECT_EQ(Stored(), c.value);
  }
}

// GetImageDiskType keeps its answer for the life of the process, so this test needs to be the
// first in its process to call it.
TEST(ImageDiskType, FirstRunAnswersZeroThenTheDetectedValue) {
  testing_support::ScopedMachineRoot root;
  PathManager::Instance().Init(u"Velmora");
  EXPECT_EQ(GetImageDiskType(), 0);  // nothing stored yet; the detection runs meanwhile
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Stored() == 9 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(GetImageDiskType(), 1);
  // A second read of the registry would now give 0, so the 1 below must come from memory.
  RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"VDIImageDiscType", 0);
  EXPECT_EQ(GetImageDiskType(), 1);  // kept for the rest of the process
}

}  // namespace
