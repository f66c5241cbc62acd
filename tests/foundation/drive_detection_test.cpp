// Drive questions, the fixed-drive choice and the solid-state disk scan on profiled machines.
#include "foundation/drive_detection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/drive_map.h"
#include "platform/machine_root.h"
#include "tests/support/test_root.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;

// A fresh machine whose machine.json lists the given drives.
class ProfiledMachine {
 public:
  // The root member is built before this body runs, so the profile lands in the fresh root. The
  // profile holds for as long as the object lives, which is why tests keep one in scope without
  // using it again.
  explicit ProfiledMachine(nlohmann::json drives) {
    std::ofstream(root_.path() / "machine.json") << nlohmann::json{{"drives", std::move(drives)}}.dump();
  }
  std::filesystem::path DriveFolder(char letter) const { return platform::MachineRoot() / "drives" / std::string(1, letter); }

 private:
  testing_support::ScopedMachineRoot root_;
};

// The extra keys are merged last and so win over the defaults: {"type", "removable"} replaces
// "fixed". A null in them is stored as null, which the profiles use for a question that gets no
// answer.
nlohmann::json Drive(const char* letter, uint64_t free_gib, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json d = {{"letter", letter}, {"type", "fixed"}, {"free_bytes", free_gib * kGiB}};
  d.update(extra);
  return d;
}

TEST(DriveDetection, DefaultMachineIsOneSolidStateNtfsDriveC) {
  testing_support::ScopedMachineRoot root;
  EXPECT_EQ(*GetVolumeFileSystem(u'C'), u"NTFS");
  EXPECT_FALSE(IsUsbDrive(u'C'));
  EXPECT_TRUE(TestDriveWritable(u'C'));
  // The write test makes a probe file and must take it away again.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "drives" / "C" / "velmora_temp.txt"));
  EXPECT_EQ(FindLargestFixedDrive().letter, u'C');
  DriveMap map;
  map.ScanDisks(true);
  EXPECT_EQ(map.candidate_letters(), std::vector<char16_t>{u'C'});
  // A letter the machine does not have.
  EXPECT_FALSE(TestDriveWritable(u'Q'));
  EXPECT_FALSE(GetVolumeFileSystem(u'Q').has_value());
}

TEST(DriveDetection, FileSystemTestIgnoresCaseOfTheNameButNotOfTheLetter) {
  ProfiledMachine m({Drive("C", 50), Drive("D", 50, {{"file_system", "refs"}}), Drive("E", 50, {{"file_system", "FAT32"}}),
                     Drive("F", 50, {{"file_system", nullptr}})});
  // Letters have to be upper case, while the name "refs" passes in any case. A volume whose file
  // system is unknown counts as neither.
  EXPECT_TRUE(IsNtfsOrRefs(u'C'));
  EXPECT_FALSE(IsNtfsOrRefs(u'c'));
  EXPECT_TRUE(IsNtfsOrRefs(u'D'));
  EXPECT_FALSE(IsNtfsOrRefs(u'E'));
  EXPECT_FALSE(IsNtfsOrRefs(u'F'));
}

TEST(DriveDetection, LargestFixedDriveSkipsWhatCannotHoldTheProduct) {
  // Drives are compared by free space among those that pass every check, and an equal one replaces
  // the earlier: 40 against 40 ends at D. When none passes, the answer is still the letter C but
  // with 0 bytes free, so a caller must look at the bytes and not at the letter.
  const struct {
    const char* name;
    nlohmann::json drives;
    char16_t letter;
    uint64_t free_gib;
  } cases[] = {
      {"tie goes to the later letter", {Drive("C", 40), Drive("D", 40)}, u'D', 40},
      {"FAT32 never", {Drive("C", 10), Drive("D", 90, {{"file_system", "FAT32"}})}, u'C', 10},
      {"USB never", {Drive("C", 10), Drive("D", 90, {{"bus", "usb"}})}, u'C', 10},
      {"removable never", {Drive("C", 10), Drive("D", 90, {{"type", "removable"}})}, u'C', 10},
      {"read-only root fails the write test", {Drive("C", 10), Drive("D", 90, {{"read_only", true}})}, u'C', 10},
      {"unopenable volume still counts", {Drive("C", 10), Drive("D", 90, {{"volume_access", false}})}, u'D', 90},
      {"none qualifies", {Drive("C", 10, {{"file_system", "exFAT"}})}, u'C', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProfiledMachine m(c.drives);
    const DriveSpace best = FindLargestFixedDrive();
    EXPECT_EQ(best.letter, c.letter);
    EXPECT_EQ(best.free_bytes, c.free_gib * kGiB);
  }
}

TEST(DriveDetection, WriteTestFailsWhenTheFileCannotBeCreated) {
  ProfiledMachine m({Drive("C", 10), Drive("D", 90)});
  // A folder with the name of the probe file keeps it from being created. D then drops out despite
  // its 90 GiB, and C wins with 10.
  std::filesystem::create_directories(m.DriveFolder('D') / "velmora_temp.txt");  // in the way
  EXPECT_FALSE(TestDriveWritable(u'D'));
  EXPECT_EQ(FindLargestFixedDrive().letter, u'C');
}

TEST(DriveMapScan, SolidStateJudgementFollowsTheQueriesThatAnswer) {
  // One answer that speaks for a rotating disk is enough to rule it out: TRIM off, a seek penalty,
  // or a rotation rate such as 7200, even when the other two answers favour solid state. A
  // question without an answer rules nothing out, so a disk that answers none of them passes.
  const struct {
    const char* name;
    nlohmann::json disk;
    bool solid;
  } cases[] = {
      {"NVMe: TRIM on, no seek penalty, no ATA pass-through", {{"bus", "nvme"}}, true},
      {"no query answers", {{"trim", nullptr}, {"seek_penalty", nullptr}, {"rotation_rate", nullptr}}, true},
      {"SATA reporting 7200 rpm despite TRIM", {{"trim", true}, {"seek_penalty", false}, {"rotation_rate", 7200}}, false},
      {"seek penalty alone", {{"trim", nullptr}, {"seek_penalty", true}, {"rotation_rate", nullptr}}, false},
      {"TRIM off alone", {{"trim", false}, {"seek_penalty", nullptr}, {"rotation_rate", nullptr}}, false},
      {"rotation rate 1 means non-rotating", {{"trim", nullptr}, {"seek_penalty", nullptr}, {"rotation_rate", 1}}, true},
      {"a hard disk", {{"solid_state", false}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The array is spelled out because braces round a single json value can be read as that value
    // itself and not as a list of one.
    ProfiledMachine m(nlohmann::json::array({Drive("C", 30, c.disk)}));
    DriveMap map;
    const auto best = map.ScanDisks(true);
    EXPECT_EQ(best.has_value(), c.solid);
    EXPECT_EQ(map.candidate_letters().empty(), !c.solid);
  }
}

TEST(DriveMapScan, PicksTheRoomiestQualifyingSolidStateDrive) {
  const nlohmann::json hdd = {{"solid_state", false}};
  // The filter bears on the choice, not on the candidates: a solid-state USB or FAT32 drive is
  // listed but not chosen. Space is compared in whole GiB, so 966367641 bytes, about 0.9 GiB,
  // count as 0 and cannot win. Disks are visited by number, and on equal space the first stays: D
  // on disk 1 beats C on disk 3. The largest-drive search above settles ties the other way.
  const struct {
    const char* name;
    nlohmann::json drives;
    std::optional<std::pair<char16_t, uint64_t>> filtered;
    std::vector<char16_t> candidates;
  } cases[] = {
      {"only rotating disks", {Drive("C", 100, hdd), Drive("D", 200, hdd)}, std::nullopt, {}},
      {"below 1 GiB is never chosen", {Drive("C", 100, hdd), {{"letter", "D"}, {"free_bytes", 966367641}}}, std::nullopt, {u'D'}},
      {"equal GiB: the disk visited first", {Drive("C", 50, {{"disk", 3}}), Drive("D", 50, {{"disk", 1}})},
       std::make_pair(u'D', uint64_t{50}), {u'D', u'C'}},
      {"letters of one disk go in together",
       {Drive("C", 10, {{"disk", 0}}), Drive("E", 60, {{"disk", 0}}), Drive("D", 20, {{"disk", 1}})},
       std::make_pair(u'E', uint64_t{60}), {u'C', u'E', u'D'}},
      {"USB and FAT32 are candidates but never chosen",
       {Drive("C", 10, hdd), Drive("D", 90, {{"bus", "usb"}}), Drive("E", 80, {{"file_system", "FAT32"}})},
       std::nullopt, {u'D', u'E'}},
      {"an unopenable volume is not on the map", {Drive("C", 10, hdd), Drive("D", 90, {{"volume_access", false}})},
       std::nullopt, {}},
      {"removable drives are not on the map", {Drive("C", 10, hdd), Drive("D", 90, {{"type", "removable"}})},
       std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProfiledMachine m(c.drives);
    DriveMap map;
    // The candidates are filled in by the scan, so they are read after it.
    EXPECT_EQ(map.ScanDisks(true), c.filtered);
    EXPECT_EQ(map.candidate_letters(), c.candidates);
  }
}

TEST(DriveMapScan, UnfilteredScanTakesUsbDrivesAndCandidatesCollectAcrossScans) {
  ProfiledMachine m({Drive("C", 10, {{"solid_state", false}}), Drive("D", 90, {{"bus", "usb"}})});
  DriveMap map;
  // Without the filter the USB drive may be chosen. With it nothing is left, as C rotates.
  EXPECT_EQ(map.ScanDisks(false), std::make_pair(u'D', uint64_t{90}));
  EXPECT_EQ(map.ScanDisks(true), std::nullopt);
  // A scan adds to the candidates without clearing them or dropping repeats, so D is there twice.
  // A list for one scan alone needs a new DriveMap.
  EXPECT_EQ(map.candidate_letters(), (std::vector<char16_t>{u'D', u'D'}));
}

}  // namespace
