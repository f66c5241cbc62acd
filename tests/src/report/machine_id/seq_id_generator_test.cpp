// The machine GUID from the hardware texts and the profile that keeps it: what is accepted,
// what is replaced, and a failed write that leaves the old profile whole.
#include "src/report/machine_id/seq_id_generator.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/src/report/machine_id/machine_fixture.h"
#include "tests/src/report/support/small_tmpfs.h"

namespace {

using testing_support::kCpuHash;
using testing_support::kDiskHash;
using testing_support::kMacAndCpuGuid;
using testing_support::kMacAndDiskGuid;
using testing_support::kMacHash;

class SeqIdGenerator : public testing_support::MachineIdTest {};

TEST_F(SeqIdGenerator, TheFirstRunWritesTheProfileAndLaterRunsKeepIt) {
  EXPECT_EQ(Generate(), kMacAndDiskGuid);  // the processor is not part of a first GUID
  EXPECT_EQ(ProfileText(), Lines(kMacAndDiskGuid, kMacHash, kDiskHash, kCpuHash));
  WriteMachine(false, true);  // the disk no longer answers: the MAC and the processor still match
  EXPECT_EQ(Generate(), kMacAndDiskGuid);
  EXPECT_EQ(ProfileText(), Lines(kMacAndDiskGuid, kMacHash, kDiskHash, kCpuHash));
}

TEST_F(SeqIdGenerator, StoredProfilesAreAcceptedOrReplaced) {
  const std::string stored = "000102030405060708090a0b0c0d0e0f";
  const struct {
    const char* name;
    bool disk, cpu;
    std::string profile;
    std::string guid;
    std::string after;  // empty: the file is left as it was
  } cases[] = {
      {"matching", true, true, Lines(stored, kMacHash, kDiskHash, kCpuHash) + "extra=kept\r\n", stored, ""},
      {"hashes in upper case", false, true,
       "[Profile]\r\nconfig1=" + stored +
           "\r\nconfig2=65B51C8D827802F3677A8FD881F41EDB\r\nconfig3=\r\nconfig4=" + kCpuHash + "\r\nconfig5=1\r\n",
       stored, ""},
      {"31-digit GUID", true, true, Lines(stored.substr(1), kMacHash, kDiskHash, kCpuHash), kMacAndDiskGuid,
       Lines(kMacAndDiskGuid, kMacHash, kDiskHash, kCpuHash)},
      {"foreign hashes", true, true, Lines(stored, kDiskHash, kMacHash, kCpuHash), kMacAndDiskGuid,
       Lines(kMacAndDiskGuid, kMacHash, kDiskHash, kCpuHash)},
      {"more inputs now than stored", true, false,
       "[Profile]\r\nconfig1=" + stored + "\r\nconfig2=" + kMacHash + "\r\nconfig3=\r\nconfig4=\r\nconfig5=1\r\n",
       kMacAndDiskGuid, Lines(kMacAndDiskGuid, kMacHash, kDiskHash, "")},
      {"older profile mixes the processor in", false, true,
       "[Profile]\r\nconfig1=" + stored + "\r\nconfig2=" + kMacHash + "\r\nconfig4=" + kCpuHash + "\r\n",
       kMacAndCpuGuid, Lines(kMacAndCpuGuid, kMacHash, "", kCpuHash)},
      {"pairs that are not hex", true, true, Lines("0aqq02 3-1" + stored.substr(10), kMacHash, kDiskHash, kCpuHash),
       "0a0a0203ff" + stored.substr(10), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteMachine(c.disk, c.cpu);
    WriteProfileFile(c.profile);
    EXPECT_EQ(Generate(), c.guid);
    EXPECT_EQ(ProfileText(), c.after.empty() ? c.profile : c.after);
  }
}

TEST_F(SeqIdGenerator, AWriteThatFailsLeavesTheOldProfileWhole) {
  const std::string old_profile = Lines("000102030405060708090a0b0c0d0e0f", kCpuHash, kCpuHash, kCpuHash);
  WriteProfileFile(old_profile);
  const std::filesystem::path folder = ProfileFile().parent_path();
  const std::filesystem::path keep = testing_support::MakeTempDir("old-profile") / "GlobalMgr.db";
  std::filesystem::copy_file(ProfileFile(), keep);
  const testing_support::SmallTmpfs disk(folder, "16k");
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  std::filesystem::copy_file(keep, ProfileFile());
  {
    std::ofstream filler(folder / "filler", std::ios::binary);  // until the file system is full
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
  }
  // The stored hashes do not match: a new GUID, whose profile cannot be written.
  EXPECT_EQ(Generate(), kMacAndDiskGuid);
  EXPECT_EQ(ProfileText(), old_profile);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2u);  // no temporary file left behind
}

}  // namespace
