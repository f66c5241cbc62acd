// The folder dialog.
#include "src/wrapper/folder_dialog.h"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/drive_detection.h"
#include "foundation/logger.h"
#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/win_path.h"
#include "src/wrapper/window_texts.h"

namespace {

// Lets the user walk the drives and folders and take one. Open is the step from one place to the
// next: it lists the place, resets the buttons and shows the first page. ShowPage lays a slice of
// entries_ onto the fixed rows, and Notify turns clicks into another Open, another page or the end
// of the dialog. An empty open_ stands for the drives' level; chosen_ is filled by the confirm
// button alone, and BrowseForFolder returns it after the modal loop.
constexpr char16_t kTopLevel[] = u"此电脑";

// Binary units with one decimal: 1610612736 bytes divided by 1073741824 gives "1.5 GB".
std::u16string Gigabytes(uint64_t bytes) {
  return Utf8ToWide(fmt::format("{:.1f} GB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0)));
}

FolderDialog::Entry DriveEntry(const platform::DriveFacts& drive) {
  const std::u16string root = std::u16string(1, drive.letter) + u":\\";
  // The USB test is asked as well, since a USB hard disk can report itself as a fixed drive.
  const bool removable = drive.type == platform::DriveType::kRemovable || IsUsbDrive(drive.letter);
  FolderDialog::Entry e;
  e.label = std::u16string(removable ? u"可移动磁盘 (" : u"本地磁盘 (") + drive.letter + u":)";
  e.icon = removable ? u"img/usb_drive_icon.png" : u"img/drive_icon.png";
  e.path = root;
  // Without a free-space figure the note stays empty, even when the total is known.
  if (const auto free_bytes = platform::FreeBytesAvailable(drive.letter)) {
    e.note = Gigabytes(*free_bytes) + u" 可用";
    if (drive.total_bytes) e.note += u"，共 " + Gigabytes(*drive.total_bytes);
  }
  return e;
}

bool NameBefore(const FolderDialog::Entry& a, const FolderDialog::Entry& b) {
  // Folding the case puts "beta" before "Gamma", where a plain comparison would put it after.
  // Names that differ only in ASCII case count as equal, and std::sort may leave them in either
  // order.
  return std::lexicographical_compare(a.label.begin(), a.label.end(), b.label.begin(), b.label.end(),
                                      [](char16_t x, char16_t y) { return platform::AsciiUpper(x) < platform::AsciiUpper(y); });
}

}  // namespace

std::vector<FolderDialog::Entry> FolderDialog::ListPlace(const std::optional<std::u16string>& folder) {
  std::vector<Entry> entries;
  if (!folder) {
    for (const platform::DriveFacts& drive : platform::Drives())
      if (drive.type == platform::DriveType::kFixed || drive.type == platform::DriveType::kRemovable)
        entries.push_back(DriveEntry(drive));
    return entries;
  }
  // A folder that cannot be listed gives no rows, the same as an empty one.
  for (const platform::FolderEntry& found : platform::ListFolder(*folder).value_or(std::vector<platform::FolderEntry>{})) {
    if (found.kind != platform::EntryKind::kFolder || found.name.empty() || found.name[0] == u'.') continue;
    Entry e;
    e.label = found.name;
    e.icon = u"img/folder_icon.png";
    e.path = platform::JoinWindowsPath(*folder, e.label);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), NameBefore);
  return entries;
}

void FolderDialog::InitWindow() {
  SetIcon(kWindowIconResource);
  close_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"close_btn");
  up_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"up_btn");
  confirm_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"confirm_btn");
  cancel_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"cancel_btn");
  prev_page_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"prev_page_btn");
  next_page_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"next_page_btn");
  // A button missing from the layout is kept as null, so an index in row_buttons_ stays the number
  // of its row.
  for (size_t i = 0; i < kRowsPerPage; ++i)
    row_buttons_.push_back(pm_.FindControl<DuiLib::CButtonUI>(Utf8ToWide(fmt::format("folder_btn_{}", i))));
  Open(std::nullopt);
}

// Takes the folder by value: a row click passes a path held in entries_, which is replaced here.
void FolderDialog::Open(std::optional<std::u16string> folder) {
  open_ = std::move(folder);
  entries_ = ListPlace(open_);
  if (DuiLib::CControlUI* path = pm_.FindControl(u"path_edit")) path->SetText(open_ ? *open_ : kTopLevel);
  if (up_btn_) up_btn_->SetEnabled(open_.has_value());
  if (confirm_btn_) confirm_btn_->SetEnabled(open_.has_value());
  if (DuiLib::CControlUI* empty = pm_.FindControl(u"empty_label")) empty->SetVisible(open_ && entries_.empty());
  ShowPage(0);
}

void FolderDialog::ShowPage(size_t page) {
  // Rounds up, with one page at the least: 17 entries give (17 + 7) / 8 = 3 pages, none give 1. So
  // pages - 1 cannot wrap below zero, and the next line can clamp a page number past the end.
  const size_t pages = std::max<size_t>(1, (entries_.size() + kRowsPerPage - 1) / kRowsPerPage);
  page_ = std::min(page, pages - 1);
  for (size_t i = 0; i < kRowsPerPage; ++i) {
    const size_t at = page_ * kRowsPerPage + i;
    const bool used = at < entries_.size();
    const std::string n = std::to_string(i);
    if (DuiLib::CControlUI* row = pm_.FindControl(Utf8ToWide("folder_row_" + n))) row->SetVisible(used);
    if (!used) continue;
    if (row_buttons_[i]) row_buttons_[i]->SetText(entries_[at].label);
    if (DuiLib::CControlUI* icon = pm_.FindControl(Utf8ToWide("folder_icon_" + n))) icon->SetBkImage(entries_[at].icon);
    if (DuiLib::CControlUI* note = pm_.FindControl(Utf8ToWide("folder_note_" + n))) note->SetText(entries_[at].note);
  }
  const bool paged = pages > 1;
  if (prev_page_btn_) {
    prev_page_btn_->SetVisible(paged);
    prev_page_btn_->SetEnabled(page_ > 0);
  }
  if (next_page_btn_) {
    next_page_btn_->SetVisible(paged);
    next_page_btn_->SetEnabled(page_ + 1 < pages);
  }
  if (DuiLib::CControlUI* label = pm_.FindControl(u"page_label")) {
    label->SetVisible(paged);
    label->SetText(Utf8ToWide(fmt::format("{}/{}", page_ + 1, pages)));
  }
}

void FolderDialog::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != "click") return WindowImplBase::Notify(msg);
  if (msg.pSender == close_btn_ || msg.pSender == cancel_btn_) {
    Close(DuiLib::IDCANCEL);
  } else if (msg.pSender == confirm_btn_ && open_) {
    chosen_ = open_;
    Close(DuiLib::IDOK);
  } else if (msg.pSender == up_btn_ && open_) {
    // From a drive's root the way up leads to the drives.
    const size_t cut = open_->rfind(u'\\');
    // "D:\Games\Old" is cut at 8 to "D:\Games". There the cut is at 2, and 3 characters are kept
    // so the root does not lose its backslash. The root itself has 3 characters and leads to the
    // drives.
    if (open_->size() <= 3 || cut == std::u16string::npos)
      Open(std::nullopt);
    else
      Open(open_->substr(0, cut == 2 ? 3 : cut));
  } else if (msg.pSender == prev_page_btn_ && page_ > 0) {
    ShowPage(page_ - 1);
  } else if (msg.pSender == next_page_btn_) {
    // No test for the last page is needed, as ShowPage clamps the number.
    ShowPage(page_ + 1);
  } else {
    for (size_t i = 0; i < row_buttons_.size(); ++i) {
      // Button 2 with page_ 1 stands for entry 1 * 8 + 2 = 10.
      const size_t at = page_ * kRowsPerPage + i;
      if (msg.pSender == row_buttons_[i] && at < entries_.size()) return Open(entries_[at].path);
    }
  }
}

std::optional<std::u16string> BrowseForFolder(platform::WindowHandle owner) {
  FolderDialog dialog;
  if (!dialog.Create(owner, u"浏览文件夹", kBoxStyle, 0)) {
    VLOG("folder dialog not shown: {}", dialog.GetCreateError());
    return std::nullopt;
  }
  dialog.CenterWindow();
  dialog.ShowModal();
  return dialog.chosen();
}
