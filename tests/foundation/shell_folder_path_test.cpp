// CSIDL lookups of the paths manager.
#include "foundation/shell_folder_path.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"

namespace {

// Checks that a CSIDL number gives the same path as the matching known folder, and that a number
// without a folder, here 0x7F, gives nullopt and not an empty path.
TEST(GetFolderPathAsUser, NamesTheMachinesFoldersAndNothingElse) {
  EXPECT_EQ(GetFolderPathAsUser(platform::kCsidlProgramFiles), u"C:\\Program Files");
  EXPECT_EQ(GetFolderPathAsUser(platform::kCsidlAppData),
            platform::KnownFolderPath(platform::KnownFolder::kRoamingAppData));
  EXPECT_EQ(GetFolderPathAsUser(platform::kCsidlCommonPrograms),
            platform::KnownFolderPath(platform::KnownFolder::kCommonPrograms));
  EXPECT_EQ(GetFolderPathAsUser(0x7F), std::nullopt);
}

}  // namespace
