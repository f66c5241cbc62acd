// The disk input: the texts of IDENTIFY data and of a storage device descriptor, and which of the
// four requests answers on which machine.
#include "src/report/machine_id/disk_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_root.h"

namespace {

// IDENTIFY data whose words from `word` on hold `text` in ATA order (first character high).
std::vector<uint8_t> Identify(int word, const std::string& text) {
  std::vector<uint8_t> data(512, 0);
  for (size_t i = 0; i < text.size(); ++i)
    data[static_cast<size_t>(word) * 2 + (i ^ 1)] = static_cast<uint8_t>(text[i]);
  return data;
}

TEST(DiskIdentity, IdentifyTextsLoseOnlyTheirTrailingBlanks) {
  EXPECT_EQ(ZKMacID::CopyIdentifyText(Identify(10, "SW 12345            "), 10, 19), "SW 12345");
  EXPECT_EQ(ZKMacID::CopyIdentifyText(Identify(10, "   SW 12345         "), 10, 19), "   SW 12345");
  EXPECT_EQ(ZKMacID::CopyIdentifyText(Identify(27, std::string("Disk\0 tail", 10)), 27, 46), "Disk");
}

TEST(DiskIdentity, DescriptorTextsAreDecodedSwappedAndTrimmed) {
  const struct {
    std::string text;
    bool swap;
    std::string want;
  } cases[] = {
      {"ModelX 1TB", false, "ModelX 1TB"},
      {"5753312033323534", true, "SW 12345"},  // the hex text of the stored (swapped) characters
      {"53204e31", false, "S N1"},
      {"2020414243", false, "ABC"},  // blanks trimmed after decoding
      {"XY123", true, "YX21"},       // an odd last character leaves with the swap
      {"WS1 3254", true, "SW 12345"},
      {"ABCDEF12", true, "BADCFE21"},  // hex digits that decode to unprintable bytes stay text
      {"41 42", false, "41 42"},
      {"  padded  ", false, "padded"},
      {std::string("AB\x01"
                   "CD",
                   5),
       false, ""},  // an unprintable character before the end
      {"", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> descriptor(64, 0);
    std::copy(c.text.begin(), c.text.end(), descriptor.begin() + 40);
    EXPECT_EQ(ZKMacID::CopyDescriptorText(descriptor, 40, c.swap), c.want);
  }
  EXPECT_EQ(ZKMacID::CopyDescriptorText(std::vector<uint8_t>(64, 'A'), 0, false), "");
}

TEST(DiskIdentity, TheFirstRequestThatAnswersGivesTheTexts) {
  testing_support::ScopedMachineRoot root;
  const nlohmann::json sata_disk = {{"serial", "SN123"}, {"model", "ModelX"}, {"revision", "1.0"}};
  const struct {
    const char* name;
    nlohmann::json profile;
    bool found;
    ZKMacID::DiskTexts want;
  } cases[] = {
      {"SMART on an elevated SATA disk",
       {{"elevated", true}, {"drives", {{{"letter", "C"}, {"disk", 3}, {"disk_identity", sata_disk}}}}},
       true,
       {"SN123", "ModelX", "1.0"}},
      {"the descriptor without elevation",
       {{"elevated", false}, {"drives", {{{"letter", "C"}, {"disk", 3}, {"disk_identity", sata_disk}}}}},
       true,
       {"NS21", "ModelX", "1.0"}},
      {"the descriptor of an NVMe disk",
       {{"elevated", true},
        {"drives", {{{"letter", "C"}, {"bus", "nvme"}, {"disk_identity", {{"serial", "ABCDEFGH"}, {"model", "N"}}}}}}},
       true,
       {"BADCFEHG", "N", ""}},
      {"a serial that does not start with a letter or digit",
       {{"elevated", false}, {"drives", {{{"letter", "C"}, {"disk_identity", {{"serial", "--x1"}, {"model", "N"}}}}}}},
       false,
       {}},
      {"no disk tells anything", {{"drives", {{{"letter", "C"}, {"disk_identity", nullptr}}}}}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(root.path() / "machine.json") << c.profile.dump();
    ZKMacID::DiskTexts texts;
    EXPECT_EQ(ZKMacID::ReadDiskIdentity(&texts), c.found);
    EXPECT_EQ(texts.serial, c.want.serial);
    EXPECT_EQ(texts.model, c.want.model);
    EXPECT_EQ(texts.revision, c.want.revision);
  }
}

}  // namespace
