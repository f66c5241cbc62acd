// The install folder a chosen folder gives, and the tip about its drive, on a machine whose drives
// machine.json describes: a solid-state C:, a hard disk D:, a USB disk E:, a FAT32 F: and a
// second solid-state G:.
#include "src/wrapper/install_folder_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/text_convert.h"
#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

TEST(ChooseInstallFolder, TheFolderAndItsDrivesTip) {
  testing_support::ScopedMachineRoot root;
  std::ofstream(root.path() / "machine.json") << R"({"drives":[
      {"letter":"C"},
      {"letter":"D","solid_state":false},
      {"letter":"E","type":"removable","bus":"usb"},
      {"letter":"F","file_system":"FAT32"},
      {"letter":"G","bus":"nvme"}]})";
  std::filesystem::create_directories(*platform::ToHostPath(u"D:\\Games"));
  std::ofstream(*platform::ToHostPath(u"D:\\notes.txt")) << "a file";
  const struct {
    const char* name;
    std::optional<std::u16string> chosen;
    char16_t install_drive;
    std::vector<char16_t> candidates;
    std::optional<std::u16string> folder;
    FolderTip tip;
  } cases[] = {
      {"a hard disk's folder", u"D:\\Games", u'C', {}, u"D:\\Games\\Velmora", FolderTip::kDiskSpeed},
      {"a hard disk's root", u"d:\\", u'C', {}, u"D:\\Velmora", FolderTip::kDiskSpeed},
      {"the preferred drive", u"C:\\Apps", u'C', {}, u"C:\\Apps\\Velmora", FolderTip::kNone},
      {"another acceptable drive", u"G:\\", u'C', {u'G'}, u"G:\\Velmora", FolderTip::kNone},
      {"no preferred drive", u"D:\\Games", 0, {}, u"D:\\Games\\Velmora", FolderTip::kNone},
      {"a USB disk", u"E:\\Stick", u'C', {}, std::nullopt, FolderTip::kRemovableDisk},
      {"not NTFS", u"F:\\", u'C', {}, std::nullopt, FolderTip::kRemovableDisk},
      {"cancelled", std::nullopt, u'C', {}, std::nullopt, FolderTip::kNone},
      {"a file, not a folder", u"D:\\notes.txt", u'C', {}, std::nullopt, FolderTip::kNone},
      {"no drive path", u"\\\\server\\share", u'C', {}, std::nullopt, FolderTip::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FolderChoice choice = ChooseInstallFolder(c.chosen, c.install_drive, c.candidates);
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_EQ(choice.tip, c.tip);
    if (c.tip != FolderTip::kNone) {
      EXPECT_EQ(choice.letter, (*c.chosen)[0] & ~0x20);
    }
  }
  // A folder that is not there yet is made, with the folders above it.
  EXPECT_EQ(ChooseInstallFolder(u"C:\\New\\Place", u'C', {}).folder, u"C:\\New\\Place\\Velmora");
  EXPECT_TRUE(std::filesystem::is_directory(*platform::ToHostPath(u"C:\\New\\Place")));
}

}  // namespace
