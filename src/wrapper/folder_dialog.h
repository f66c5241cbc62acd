// The shell's folder dialog, drawn with the UI kit in the installer's look: the machine's local
// drives with their free space, then the sub-folders of the folder that is open, eight to a page.
// "确定" takes the open folder; there is no folder to take at the drives' level.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/duilib/button.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/window.h"

class FolderDialog : public DuiLib::WindowImplBase {
 public:
  // A row: what it shows and the folder it opens.
  struct Entry {
    std::u16string label;
    std::u16string note;
    std::u16string icon;
    std::u16string path;
  };
  static constexpr size_t kRowsPerPage = 8;

  std::u16string GetWindowClassName() const override { return u"velmora_folder_dialog"; }
  std::u16string GetSkinFile() override { return u"velmor_install_folder_dialog.xml"; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // The folder taken with "确定"; nothing otherwise.
  const std::optional<std::u16string>& chosen() const { return chosen_; }

  // The rows of a place: the local drives (fixed and removable, in letter order) when there is no
  // folder, else the folder's sub-folders by name; links and hidden folders are left out.
  static std::vector<Entry> ListPlace(const std::optional<std::u16string>& folder);

 private:
  void Open(std::optional<std::u16string> folder);
  void ShowPage(size_t page);

  std::optional<std::u16string> open_;
  std::optional<std::u16string> chosen_;
  std::vector<Entry> entries_;
  size_t page_ = 0;
  DuiLib::CButtonUI* close_btn_ = nullptr;
  DuiLib::CButtonUI* up_btn_ = nullptr;
  DuiLib::CButtonUI* confirm_btn_ = nullptr;
  DuiLib::CButtonUI* cancel_btn_ = nullptr;
  DuiLib::CButtonUI* prev_page_btn_ = nullptr;
  DuiLib::CButtonUI* next_page_btn_ = nullptr;
  std::vector<DuiLib::CButtonUI*> row_buttons_;
};

// SHBrowseForFolderW and SHGetPathFromIDListW in one: the dialog, modal over the owner, and the
// folder the person took; nothing when they cancelled or no dialog could be shown.
std::optional<std::u16string> BrowseForFolder(platform::WindowHandle owner);
