// The folder dialog on the headless back-end: the local drives with their free space, the way
// into a folder and back, pages of eight, and what it answers.
#include "src/wrapper/folder_dialog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/unicode.h"
#include "platform/win_path.h"
#include "tests/platform/duilib/tree_dump.h"
#include "tests/src/wrapper/window_fixture.h"

namespace {

namespace driver = DuiLib::driver;
using nlohmann::json;

constexpr char16_t kDialog[] = u"velmora_folder_dialog";

// The browse call blocks the test's thread until the dialog closes, so each test starts a second
// thread that waits for the window and clicks through it. The drives and folders come from a
// machine root that belongs to the fixture object, so every test gets its own.
class FolderDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(window_testing::UseProgramSkin()); }
  void SetUp() override {
    // The temporary stream is closed at the end of this statement, so the description is complete
    // on disk before a dialog reads it. In units of 2^30 bytes, 128849018880 is 120.0 GB,
    // 274877906944 is 256.0 GB and 1073741824 is 1.0 GB. D: gives no total, so its note has the
    // free space alone.
    std::ofstream(root_.path() / "machine.json") << R"({"drives":[
        {"letter":"C","free_bytes":128849018880,"total_bytes":274877906944},
        {"letter":"D","type":"removable","bus":"usb","free_bytes":1073741824},
        {"letter":"R","type":"cdrom"}]})";
    // Ten folders fill one page of eight and leave two for the next.
    for (int i = 1; i <= 10; ++i)
      std::filesystem::create_directories(*platform::ToHostPath(u"D:\\Folder" + platform::Utf8ToUtf16(std::to_string(i))));
    std::filesystem::create_directories(*platform::ToHostPath(u"D:\\.hidden"));
  }

  // The rows shown, as "label | note".
  static std::vector<std::string> Rows(DuiLib::HWND dialog) {
    const json root = json::parse(driver::DumpTree(dialog))["root"];
    std::vector<std::string> rows;
    // A page that is not full hides its spare rows instead of removing them, so a row counts only
    // when it is shown.
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      if (!kit_testing::FindNode(root, "folder_row_" + n)["shown"].get<bool>()) continue;
      rows.push_back(kit_testing::FindNode(root, "folder_btn_" + n).value("text", "") + " | " +
                     kit_testing::FindNode(root, "folder_note_" + n).value("text", ""));
    }
    return rows;
  }
  static json Control(DuiLib::HWND dialog, const char* name) {
    return kit_testing::FindNode(json::parse(driver::DumpTree(dialog))["root"], name);
  }
  // Sync lets the dialog handle the click before the caller reads the tree again. The ASSERT
  // leaves only this helper on failure; the calling test goes on.
  static void Click(DuiLib::HWND dialog, const char16_t* name) {
    ASSERT_TRUE(driver::Click(dialog, name)) << platform::Utf16ToUtf8(name);
    driver::Sync(dialog);
  }

  testing_support::ScopedMachineRoot root_;
};

TEST_F(FolderDialogTest, FromTheDrivesIntoAFolderAndBackThenTheOpenFolderIsTaken) {
  std::optional<std::u16string> chosen;
  std::thread person([&] {
    const DuiLib::HWND dialog = driver::WaitForWindow(kDialog);
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"本地磁盘 (C:) | 120.0 GB 可用，共 256.0 GB",
                                                      "可移动磁盘 (D:) | 1.0 GB 可用"}));
    EXPECT_EQ(Control(dialog, "path_edit")["text"], "此电脑");
    EXPECT_FALSE(Control(dialog, "confirm_btn")["enabled"].get<bool>());
    EXPECT_FALSE(Control(dialog, "up_btn")["enabled"].get<bool>());
    Click(dialog, u"folder_btn_1");
    EXPECT_EQ(Control(dialog, "path_edit")["text"], "D:\\");
    // Ten folders by name, eight to a page; the hidden one is left out.
    std::vector<std::string> first = Rows(dialog);
    EXPECT_EQ(first.size(), 8u);
    EXPECT_EQ(first.front(), "Folder1 | ");
    EXPECT_EQ(Control(dialog, "page_label")["text"], "1/2");
    EXPECT_FALSE(Control(dialog, "prev_page_btn")["enabled"].get<bool>());
    Click(dialog, u"next_page_btn");
    // Names sort as text, so Folder10 follows Folder1 and the first page ends with Folder7.
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Folder8 | ", "Folder9 | "}));
    // Button numbers count rows on the current page: 1 is the second row here, Folder9.
    Click(dialog, u"folder_btn_1");
    EXPECT_EQ(Control(dialog, "path_edit")["text"], "D:\\Folder9");
    EXPECT_TRUE(Rows(dialog).empty());
    EXPECT_TRUE(Control(dialog, "empty_label")["shown"].get<bool>());
    EXPECT_FALSE(Control(dialog, "page_label")["shown"].get<bool>());
    Click(dialog, u"up_btn");
    EXPECT_EQ(Control(dialog, "path_edit")["text"], "D:\\");
    Click(dialog, u"up_btn");
    EXPECT_EQ(Control(dialog, "path_edit")["text"], "此电脑");
    // Row 0 of the drive list is C:. Entering it opens its root, which is what confirm then
    // returns.
    Click(dialog, u"folder_btn_0");
    Click(dialog, u"confirm_btn");
  });
  chosen = BrowseForFolder(nullptr);
  person.join();
  EXPECT_EQ(chosen, u"C:\\");
}

TEST_F(FolderDialogTest, CancelAndCloseTakeNothing) {
  for (const char16_t* button : {u"cancel_btn", u"close_btn"}) {
    std::thread person([&] {
      const DuiLib::HWND dialog = driver::WaitForWindow(kDialog);
      // A folder is open before the dialog is dismissed, so an empty answer means the choice was
      // dropped, not that there was none.
      Click(dialog, u"folder_btn_0");
      Click(dialog, button);
    });
    EXPECT_EQ(BrowseForFolder(nullptr), std::nullopt);
    person.join();
  }
}

}  // namespace
