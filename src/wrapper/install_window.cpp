// The normal installer window.
#include "src/wrapper/install_window.h"

#include <chrono>
#include <thread>

#include "foundation/logger.h"
#include "foundation/process_finder.h"
#include "foundation/text_convert.h"
#include "src/boot/initialize.h"
#include "src/common/http_request.h"
#include "src/global_config.h"
#include "src/tool/launch_market.h"
#include "src/wrapper/carousel.h"
#include "src/wrapper/feedback_tip_box.h"
#include "src/wrapper/folder_dialog.h"
#include "src/wrapper/install_folder_choice.h"
#include "src/wrapper/install_silent.h"
#include "src/wrapper/progress_texts.h"
#include "src/wrapper/tiny_message_box.h"
#include "src/wrapper/window_files.h"
#include "report_events/element_report_events.h"
#include "src/wrapper/window_texts.h"

namespace {

// Posted by the store-exit watch once the store client is gone.
constexpr DuiLib::UINT WM_STORE_EXITED = DuiLib::WM_USER + 19;

// The top byte is alpha, so 0xFF makes the three colours fully opaque; the other bytes are red,
// green and blue.
constexpr DuiLib::ARGB kEnabledText = 0xFFFFFFFFu;
constexpr DuiLib::ARGB kDisabledText = 0xFFA9A9A9u;
constexpr DuiLib::ARGB kFailureText = 0xFFFF0055u;

// The store client is to open an app of its own (not an SDK package), so the window shows it.
bool ShowsTheApp() { return IsNeedPullupApp() && !IsFromVelmoraSdk(); }

// The pushed look shares the hot picture. A caller that passes the same path twice gets a button
// whose picture doesn't react to the mouse, which is how EnableInstallButton draws the disabled
// state.
void SetButtonImages(DuiLib::CButtonUI* button, std::u16string_view normal, std::u16string_view hot) {
  button->SetNormalImage(normal);
  button->SetHotImage(hot);
  button->SetPushedImage(hot);
}

// Polls for the store client every interval after a first wait of one; posts once it is gone.
void WaitStoreExitThread(DuiLib::HWND hwnd, int interval_ms) {
  const auto interval = std::chrono::milliseconds(interval_ms);
  // The loop sleeps before its look-up too, so the first look comes after two intervals: with 1000
  // ms, about two seconds after the start. A client that is not in the process list by then counts
  // as gone.
  std::this_thread::sleep_for(interval);
  do {
    std::this_thread::sleep_for(interval);
  } while (FindProcessIdByName(u"VelmoraStore.exe") != 0);
  // Posted, not called, because the cards belong to the window's thread; OnCustomMessage picks it
  // up there. This thread holds the window handle and no pointer to the InstallWindow.
  platform::PostMessageW(hwnd, WM_STORE_EXITED, 0, 0);
}

}  // namespace

InstallWindow::InstallWindow(FeedbackFetch fetch) : InstallUI(std::move(fetch)) {
  const InstallConfig& config = g_global_config->install_config;
  // With an empty list no thread is started and the carousel makes do with what CarouselPicture
  // returns.
  const bool pictures = g_global_config->carousel_images.With([](auto& list) { return !list.empty(); });
  if (pictures) {
    const std::u16string folder = CarouselFolder(config.channel_id, config.app_id);
    // The thread is detached and can outlive the constructor, so the lambda owns its copy of the
    // folder name and doesn't capture this. The picture list it works on lives in g_global_config,
    // not in the window.
    std::thread([folder] {
      DownloadCarouselImages(
          g_global_config->carousel_images, folder,
          [](const std::string& url, const std::u16string& file) { return CurlDownload(url, file); },
          [](const std::string& url, const std::u16string& file) { return WinHttpDownload(url, file, nullptr); });
    }).detach();
  }
  // Only the value 1 skips the start card: Exec then calls StartInstall by itself, and the same
  // flag goes into the start card's reports as their legacy value.
  auto_install_ = config.install_mode == 1;
  // The store client's app install fills the bar beyond the installer's own share.
  progress_weight_ = config.install_priority != 0 ? 0.18 : 1.0;
}

InstallWindow::~InstallWindow() = default;

// Binds the layout's controls to members by name and gives them their first state. A control the
// layout lacks leaves a null pointer, which is why later code tests these members before use. The
// last step releases the feedback thread, so new set-up work belongs above it.
void InstallWindow::InitWindow() {
  FindCommonControls();
  mini_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"mini_btn");
  display_card_ = pm_.FindControl<DuiLib::CContainerUI>(u"display_card");
  main_display_card_ = pm_.FindControl<DuiLib::CContainerUI>(u"main_display_card");
  main_logo_card_ = pm_.FindControl<DuiLib::CContainerUI>(u"main_logo_card");
  // The title buttons keep their place without the tag beside the brand.
  if (DuiLib::CControlUI* tag = pm_.FindControl(u"title_tag_label")) tag->SetVisible(false);
  if (mini_btn_) mini_btn_->SetPadding(DuiLib::RECT{498, 16, 0, 0});
  if (DuiLib::CControlUI* tag = pm_.FindControl(u"main_logo_tag_label")) tag->SetVisible(false);
  app_logo_card_ = pm_.FindControl<DuiLib::CContainerUI>(u"app_logo_card");
  app_install_name_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"app_install_name_label");
  app_install_tips_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"app_install_tips_label");
  installing_display_card_ = pm_.FindControl<DuiLib::CContainerUI>(u"installing_display_card");
  // The number in the control's name is also its array index, so carousel_btns_[2] is
  // carousel_2_btn and stands for picture 2.
  for (int i = 0; i < kCarouselPlaces; ++i)
    carousel_btns_[i] = pm_.FindControl<DuiLib::CButtonUI>(Utf8ToWide("carousel_" + std::to_string(i) + "_btn"));
  expand_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"expand_btn");
  expand_label_ = pm_.FindControl<DuiLib::CButtonUI>(u"expand_label");
  custom_install_card_ = pm_.FindControl<DuiLib::CContainerUI>(u"custom_install_card");
  install_path_edit_ = pm_.FindControl<DuiLib::CEditUI>(u"install_path_edit");
  // The edit box starts with the configured folder and is the working copy from here on;
  // StartInstall reads it back into install_dir.
  if (install_path_edit_) install_path_edit_->SetText(g_global_config->install_dir);
  browse_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"browse_btn");
  const InstallConfig& config = g_global_config->install_config;
  // Takes the member by reference to the pointer, so one helper both binds the option and sets its
  // tick. Any non-zero configuration value counts as ticked.
  const auto tick = [this](DuiLib::COptionUI*& option, std::u16string_view name, int32_t value) {
    option = pm_.FindControl<DuiLib::COptionUI>(name);
    if (option) option->Selected(value != 0, false);
  };
  tick(start_menu_option_, u"start_menu_option", config.create_start_menu_link);
  tick(desktop_link_option_, u"desktop_link_option", config.create_desktop_link);
  tick(auto_start_option_, u"auto_start_option", config.auto_start_market);
  feedback_icon_ = pm_.FindControl<DuiLib::CButtonUI>(u"feedback_icon");
  feedback_label_ = pm_.FindControl<DuiLib::CButtonUI>(u"feedback_label");
  // The original text with its placeholder has to be kept before the first fill. Once SetText has
  // replaced it, a second fill would find no placeholder to put the fetched group into.
  if (feedback_label_) feedback_label_template_ = feedback_label_->GetText();
  // Shows the group known at this moment; WM_FEEDBACK_CONFIG repeats the fill when the fetched one
  // is in.
  UpdateFeedbackLabel();
  complete_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"complete_btn");
  // The flag is set under the same mutex the waiting thread tests it with, so the wake-up can't
  // fall between its test and its sleep.
  std::lock_guard lock(init_mutex_);
  init_done_ = true;
  init_cv_.notify_all();
}

// Runs on the feedback thread, which can be ready before InitWindow has finished. It waits for
// that, then leaves the label to the window's thread by posting a message.
void InstallWindow::OnFeedbackConfigReady() {
  {
    std::unique_lock lock(init_mutex_);
    // The predicate covers both orders: if InitWindow is already through, the wait returns at
    // once, and a spurious wake-up goes back to waiting.
    init_cv_.wait(lock, [this] { return init_done_; });
  }
  PostMessage(WM_FEEDBACK_CONFIG, 0, 0);
}

void InstallWindow::UpdateFeedbackLabel() {
  if (feedback_label_)
    feedback_label_->SetText(FillPlaceholder(feedback_label_template_, Utf8ToWide(feedback_config().zv_number)));
}

DuiLib::LRESULT InstallWindow::OnCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM,
                                               DuiLib::BOOL& bHandled) {
  // Handled is the starting assumption; only a message none of the branches knows sets it back to
  // FALSE, so that the caller can pass it on.
  bHandled = TRUE;
  // Comes first because the notices carry a heap copy in wparam, which DispatchNotice takes back.
  // The two messages below carry no data.
  if (DispatchNotice(message, wparam)) return 0;
  if (message == WM_FEEDBACK_CONFIG) {
    UpdateFeedbackLabel();
  } else if (message == WM_STORE_EXITED) {
    OnStoreExited();
  } else {
    bHandled = FALSE;
  }
  return 0;
}

void InstallWindow::Exec() {
  if (!CreateInstallerWindow("install window", 664, 480)) return;
  // An installed product goes straight to the work of the complete card, with no start card, no
  // install worker and no modal loop.
  if (IsProductInstalled()) {
    VLOG("velmora already install");
    ShowCompleteCard();
    return;
  }
  // The card must be recorded before the branches below: EnableInstallButton ignores calls on
  // other cards, and StartInstall uses the current card as the one it switches from.
  set_current_card({kStartCard, static_cast<uint8_t>(auto_install_)});
  ReportInstallStartCardImp(true, auto_install_);
  if (auto_install_) {
    // The worker may send notices before the modal loop runs. They are posted messages, so they
    // wait in the queue until ShowModal handles them.
    StartInstall();
  } else {
    UpdateLogoArea(kStartCard);
    // The button follows the agreement box from the start; a layout without the box leaves it
    // disabled.
    EnableInstallButton(authorize_option_ && authorize_option_->IsSelected());
    if (install_start_card_) install_start_card_->SetVisible(true);
    if (custom_install_card_) custom_install_card_->SetVisible(false);
  }
  BringWindowToFront(GetHWND());
  ShowModal();
}

void InstallWindow::OnNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == "timer") {
    // A tick must match both the control and the id. Other timers are ignored here and left to the
    // rest of Notify, which handles the close timer.
    if (msg.pSender == installing_card_ && msg.wParam == static_cast<DuiLib::WPARAM>(carousel_timer_id_))
      ShowCarouselImage(carousel_index_ + 1);
    return;
  }
  if (msg.sType != "click") return;
  DuiLib::CControlUI* sender = msg.pSender;
  // Read once, before any handler runs, so that the click is judged and reported by the card it
  // was made on even when the handler switches cards.
  const std::string_view card = current_card().card_id;
  if (OnCommonClick(sender)) return;
  if (sender == mini_btn_) {
    ReportElementClick(card, "mini_btn");
    SendMessage(DuiLib::WM_SYSCOMMAND, DuiLib::SC_MINIMIZE, 0);
  } else if (sender == install_btn_) {
    // Disabled before anything else, so a second click can't start a second worker.
    install_btn_->SetEnabled(false);
    StartInstall();
  } else if (sender == expand_btn_ || sender == expand_label_) {
    ReportElementClick(kStartCard, "expand_btn");
    // One pair of controls works both ways: from the start card it opens the custom card, and from
    // the custom card it goes back.
    SwitchCard(card, card == kStartCard ? kCustomCard : kStartCard, 0);
  } else if (sender == browse_btn_) {
    OnClickButtonBrowse();
  } else if (sender == start_menu_option_) {
    OnClickStartMenuOption();
  } else if (sender == desktop_link_option_) {
    OnClickDesktopLinkOption();
  } else if (sender == auto_start_option_) {
    OnClickAutoStartOption();
  } else if (sender == feedback_icon_ || sender == feedback_label_) {
    ShowFeedbackTipBox(GetHWND(), card, feedback_config());
    ReportElementClick(kInstallingCard, sender == feedback_icon_ ? "feedback_icon" : "feedback_label");
  } else {
    // Clicking a dot also moves carousel_index_, so the timer goes on from the chosen picture.
    for (int i = 0; i < kCarouselPlaces; ++i)
      if (sender == carousel_btns_[i]) ShowCarouselImage(i);
  }
}

// Each branch is one permitted move and does its look and its reports together. A pair without a
// branch changes only the recorded card, so a new move needs a branch of its own. The legacy value
// matters only when leaving for the installing card, where it goes into the start card's report.
void InstallWindow::SwitchCard(std::string_view from, std::string_view to, uint8_t legacy) {
  // Several notices can ask for the same card. When app_install_complete has already led to the
  // complete card, a later WM_STORE_EXITED ends here.
  if (from == to) return;
  const auto show = [](DuiLib::CControlUI* c, bool visible) {
    if (c) c->SetVisible(visible);
  };
  // The custom card needs 100 pixels more height, 580 instead of 480, and a background to match;
  // the width stays as Exec created it.
  const auto main_look = [&](bool custom) {
    ResizeClient(664, custom ? 580 : 480);
    if (main_card_) main_card_->SetBkImage(custom ? u"img/bkg_custom_install.png" : u"img/bkg_main.png");
  };
  const auto installing_look = [&] {
    show(main_display_card_, false);
    show(install_start_card_, false);
    show(custom_install_card_, false);
    show(installing_display_card_, true);
    show(installing_card_, true);
    // The timer's first tick comes only after a full interval, so the first picture is set by
    // hand.
    ShowFirstCarouselImage();
    // The timer hangs on installing_card_, the sender OnNotify compares with, and runs until the
    // move to the complete card kills it.
    pm_.SetTimer(installing_card_, static_cast<DuiLib::UINT>(carousel_timer_id_),
                 static_cast<DuiLib::UINT>(carousel_interval_ms_));
  };
  if (from == kStartCard && to == kCustomCard) {
    main_look(true);
    if (expand_btn_) SetButtonImages(expand_btn_, u"img/expand_up_btn_normal.png", u"img/expand_up_btn_hover.png");
    show(custom_install_card_, true);
    ReportCustomInstallCardImp(true);
  } else if (from == kCustomCard && to == kStartCard) {
    main_look(false);
    if (expand_btn_) SetButtonImages(expand_btn_, u"img/expand_down_btn_normal.png", u"img/expand_down_btn_hover.png");
    show(install_start_card_, true);
    show(custom_install_card_, false);
    ReportCustomInstallCardImp(false);
  } else if (from == kStartCard && to == kInstallingCard) {
    installing_look();
    ReportInstallStartCardImp(false, legacy != 0);
    ReportInstallingCardImp(true);
  } else if (from == kCustomCard && to == kInstallingCard) {
    // Shrinks the window back first, because the installing card uses the normal height and
    // background.
    main_look(false);
    installing_look();
    ReportInstallStartCardImp(false, legacy != 0);
    ReportCustomInstallCardImp(false);
    ReportInstallingCardImp(true);
  } else if (from == kInstallingCard && to == kCompleteCard) {
    if (installing_card_) pm_.KillTimer(installing_card_, static_cast<DuiLib::UINT>(carousel_timer_id_));
    ReportInstallingCardImp(false);
    ShowCompleteCard();
  }
  set_current_card({to, 0});
}

void InstallWindow::UpdateLogoArea(std::string_view) {
  const bool app = ShowsTheApp();
  // Exactly one of the two logos is visible; the app's name and tip are filled in only when its
  // logo is the one shown.
  if (main_logo_card_) main_logo_card_->SetVisible(!app);
  if (app_logo_card_) app_logo_card_->SetVisible(app);
  if (!app) return;
  if (app_install_name_label_) app_install_name_label_->SetText(display_name_);
  if (app_install_tips_label_)
    app_install_tips_label_->SetText(u"安装" + std::u16string(kFamilyName) + u"，在电脑端使用" + display_name_);
}

void InstallWindow::EnableInstallButton(bool enable) {
  const std::string_view card = current_card().card_id;
  // Outside the start and custom cards the call does nothing, so a late change of the agreement
  // can't bring the button back while an install is running.
  if (!install_btn_ || (card != kStartCard && card != kCustomCard)) return;
  install_btn_->SetEnabled(enable);
  const bool app = ShowsTheApp();
  const std::u16string prefix = app ? u"img/main_app_btn_" : u"img/main_btn_";
  if (enable) {
    SetButtonImages(install_btn_, prefix + u"normal.png", prefix + u"hover.png");
  } else {
    SetButtonImages(install_btn_, prefix + u"disable.png", prefix + u"disable.png");
  }
  install_btn_->SetTextColor(enable ? kEnabledText : kDisabledText);
  if (app) install_btn_->SetTextPadding(DuiLib::RECT{25, 0, 0, 0});
}

// The order matters: the installing card comes up, the user's choices go into the global
// configuration, and only then does the worker start, so these writes are finished before the
// second thread exists.
void InstallWindow::StartInstall() {
  SwitchCard(current_card().card_id, kInstallingCard, static_cast<uint8_t>(auto_install_));
  // The text of the edit box wins over the folder set earlier, so a path typed by hand counts as
  // much as one picked with the browse button.
  if (install_path_edit_) g_global_config->install_dir = install_path_edit_->GetText();
  InstallConfig& config = g_global_config->install_config;
  // A missing option counts as unticked, even if the configuration had asked for it.
  const auto ticked = [](const DuiLib::COptionUI* option) { return option && option->IsSelected() ? 1 : 0; };
  config.create_desktop_link = ticked(desktop_link_option_);
  config.create_start_menu_link = ticked(start_menu_option_);
  config.auto_start_market = ticked(auto_start_option_);
  // No task runs then, so nothing will end this card: say so.
  if (!StartInstallWorker("install window")) ShowFailureText(u"安装失败，请重试");
  const auto setup = [](int32_t value) { return value != 0 ? "enable" : "disable"; };
  // Reported as the start card's install button in every case, also when the install began by
  // itself or from the custom card.
  ReportElementClick(kStartCard, "install_btn",
                               {{"setup_create_start_menu_link", setup(config.create_start_menu_link)},
                                {"setup_create_desktop_link", setup(config.create_desktop_link)},
                                {"setup_auto_start_market", setup(config.auto_start_market)}});
}

void InstallWindow::OnClickStartMenuOption() {
  // The kit toggles the option after this notification: the new state is the other one.
  const bool ticked = !(start_menu_option_ && start_menu_option_->IsSelected());
  g_global_config->install_config.create_start_menu_link = ticked ? 1 : 0;
  ReportElementClick(kCustomCard, "start_menu_option", {{"setup", ticked ? "enable" : "disable"}});
}

void InstallWindow::OnClickDesktopLinkOption() {
  // Inverted for the same reason as in OnClickStartMenuOption: a box that still reads unticked
  // during the click is about to be ticked, so 1 is stored.
  const bool ticked = !(desktop_link_option_ && desktop_link_option_->IsSelected());
  g_global_config->install_config.create_desktop_link = ticked ? 1 : 0;
  // StartInstall reads the tick again but not this flag. It therefore records that the user
  // touched the box, even when a second click puts the tick back.
  g_global_config->desktop_link_changed = true;
  ReportElementClick(kCustomCard, "desktop_link_option", {{"setup", ticked ? "enable" : "disable"}});
}

void InstallWindow::OnClickAutoStartOption() {
  const bool ticked = !(auto_start_option_ && auto_start_option_->IsSelected());
  g_global_config->install_config.auto_start_market = ticked ? 1 : 0;
  ReportElementClick(kCustomCard, "auto_start_option", {{"setup", ticked ? "enable" : "disable"}});
}

void InstallWindow::OnClickButtonBrowse() {
  ReportElementClick(kCustomCard, "browse_btn");
  const FolderChoice choice = ChooseInstallFolder(BrowseForFolder(GetHWND()), g_global_config->install_drive,
                                                  g_global_config->candidate_drives);
  // Without a folder the old path stays. Only the edit box changes here; install_dir follows when
  // the install starts.
  if (choice.folder && install_path_edit_) install_path_edit_->SetText(*choice.folder);
  const std::u16string letter(1, choice.letter);
  const std::string_view card = current_card().card_id;
  // The tips are advice only: the folder is already in the edit box, and closing the message
  // doesn't take it back.
  if (choice.tip == FolderTip::kRemovableDisk) {
    ShowTinyMessageBox(GetHWND(), "removeable_tip_card", card, u"安装建议",
                       u"该目录所在的" + letter +
                           u"盘是移动硬盘或者不是 NTFS 格式分区，可能会导致安装失败，建议选择其他硬盘分区（NTFS "
                           u"格式且为本地硬盘）",
                       feedback_config(), u"确定", u"");
  } else if (choice.tip == FolderTip::kDiskSpeed) {
    // Two drives are named: letter is the one the user picked, install_drive the one recommended
    // instead.
    ShowTinyMessageBox(GetHWND(), "install_ssd_tip_card", card, u"安装建议",
                       u"该目录位于机械硬盘" + letter + u"盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘" +
                           std::u16string(1, g_global_config->install_drive) + u"盘，以获得更流畅的体验",
                       feedback_config(), u"确定", u"");
  }
}

// The failure replaces the progress text, since both use the same label.
void InstallWindow::ShowFailureText(std::u16string_view text) {
  if (!installing_precent_label_) return;
  installing_precent_label_->SetText(text);
  installing_precent_label_->SetTextColor(kFailureText);
}

// Reached through DispatchNotice on the window's thread, so it may touch controls directly.
// Closing is refused from BeginInstall on, and each way an install can end lifts that again; a new
// end state must do the same, or the window could not be closed.
void InstallWindow::HandleInstallNotify(const InstallNotifyInfo& info) {
  const double w = progress_weight_;
  switch (info.state) {
    case InstallState::Active: {
      // The weight squeezes the installer's percentage into its share of the bar. At 50 percent, a
      // weight of 0.18 gives 9 and a weight of 1.0 gives 50; a notice without a percentage counts
      // as 0.
      const double v = info.percent.value_or(0.0) * w;
      ShowProgress(DownloadingText(v, NoticeComponentText(info)), v);
      break;
    }
    case InstallState::BeginInstall:
      BlockClose(true);
      break;
    case InstallState::Installing:
      // Installing has no percentage of its own, so the bar rests at the end of the installer's
      // share: 18 with a weight of 0.18, 100 with 1.0.
      ShowProgress(WorkingText(install_verb_, NoticeComponentText(info)), w * 100);
      break;
    case InstallState::Installed:
      BlockClose(false);
      break;
    case InstallState::Done:
      BlockClose(false);
      // When the store client takes over, the installing card stays up and HandleAppNotify moves
      // it on. Otherwise the install is finished and the complete card follows at once.
      if (IsNeedPullupApp() && g_global_config->install_config.install_priority == 1) {
        LaunchInstallAndNoticeDownloader();
        // Covers a client that goes away without a closing notice; nothing else would then move
        // the window off the installing card.
        std::thread(WaitStoreExitThread, GetHWND(), store_check_interval_ms_).detach();
      } else {
        SwitchCard(current_card().card_id, kCompleteCard, 0);
      }
      break;
    case InstallState::InstallError:
    case InstallState::Removed: {
      BlockClose(false);
      // Loaded once, so the three comparisons below judge the same value. Those three codes get
      // the network text, any other code the general one.
      const int32_t code = g_global_config->exit_code.load();
      const bool network = code == kExitUpdateRequestFailed || code == kExitDownloadFailed || code == kExitInvalidComponentList;
      ShowFailureText(network ? u"网络下载失败，请检查网络后重新安装" : u"安装失败，请重试");
      ReportInstallError({});
      break;
    }
    default:
      break;
  }
}

void InstallWindow::HandleAppNotify(const InstallerAppInstallState& state) {
  // The client also reports on its engine component, which is shown under a name of its own
  // instead of the app's.
  const std::u16string name = state.is_installing_engine ? u"虚拟化组件" : display_name_;
  const std::string& s = state.state;
  if (s == "app_downloading") {
    // Without a usable fraction, both the text and the bar stay as they were.
    if (const auto v = AppDownloadPercent(state)) ShowProgress(DownloadingText(*v, name), *v);
  } else if (s == "app_download_complete") {
    // Only the text changes in this state; the bar stays where the last fraction put it.
    if (installing_precent_label_)
      installing_precent_label_->SetText(g_global_config->install_config.app_type == 1 ? u"正在启动虚拟化组件，请稍候..."
                                                                                     : DownloadingText(100.0, name));
  } else if (s == "app_install_start" || s == "app_installing") {
    if (installing_precent_label_) installing_precent_label_->SetText(WorkingText(install_verb_, name));
  } else if (s == "app_install_complete") {
    SwitchCard(current_card().card_id, kCompleteCard, 0);
  } else if (s == "app_download_error" || s == "app_install_error") {
    // A failed app still ends on the complete card. The priority is cleared before the switch,
    // because the switch can run straight on to LaunchStore and Exit.
    g_global_config->install_config.install_priority = 0;
    SwitchCard(current_card().card_id, kCompleteCard, 0);
  } else if (s == "app_download_pause" || s == "app_download_removed" || s == "velmora_store_exit") {
    // Asks for the window to close without a complete card; like any WM_CLOSE, it passes through
    // OnClose, which can refuse it.
    Close(1);
  }
}

void InstallWindow::OnStoreExited() {
  g_global_config->install_config.install_priority = 0;
  SwitchCard(current_card().card_id, kCompleteCard, 0);
}

void InstallWindow::ShowCompleteCard() {
  // Recorded first, because in the legacy flow the last line below ends in Exit, which reports the
  // end of the current card.
  set_current_card({kCompleteCard, static_cast<uint8_t>(legacy_flow_)});
  ReportInstallCompleteCardImp(true, legacy_flow_);
  // Shortcuts point into the installed product: a download-only run leaves none.
  if (g_global_config->install_action != 1) CreateSdkShortcuts();
  // This flow doesn't wait for the button: the click's work, including Exit, is done before the
  // function returns.
  if (legacy_flow_) OnClickComplete();
}

void InstallWindow::OnClickComplete() {
  ReportElementClickLegacy(kCompleteCard, "complete_btn", legacy_flow_);
  // The store has to be launched before Exit, which ends the task and closes the window. A
  // pullup_type of 0 leaves it unlaunched.
  if (g_global_config->install_config.pullup_type != 0) LaunchStore();
  Exit();
}

void InstallWindow::ShowFirstCarouselImage() {
  if (display_card_) display_card_->SetBkImage(CarouselPicture(0, g_global_config->carousel_images.Get()));
}

void InstallWindow::ShowCarouselImage(int index) {
  // The old dot goes dark before the new one lights up. When both are the same dot, this order
  // leaves it lit.
  if (DuiLib::CButtonUI* dot = carousel_btns_[carousel_index_]) dot->SetBkImage(u"img/carousel_disable_btn.png");
  // Wraps in both directions, since % keeps the sign of a negative index. With four places, 4
  // becomes 0 and -1 becomes 3, so the timer can simply add one and the array index stays in
  // range.
  const int place = ((index % kCarouselPlaces) + kCarouselPlaces) % kCarouselPlaces;
  if (DuiLib::CButtonUI* dot = carousel_btns_[place]) dot->SetBkImage(u"img/carousel_enable_btn.png");
  if (display_card_) display_card_->SetBkImage(CarouselPicture(place, g_global_config->carousel_images.Get()));
  carousel_index_ = place;
}
