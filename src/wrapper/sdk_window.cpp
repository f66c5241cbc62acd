// The SDK window.
#include "src/wrapper/sdk_window.h"

#include "foundation/logger.h"
#include "foundation/registry_mark.h"
#include "foundation/text_convert.h"
#include "src/boot/initialize.h"
#include "src/common/http_request.h"
#include "src/global_config.h"
#include "src/wrapper/install_silent.h"
#include "src/wrapper/progress_texts.h"
#include "src/wrapper/window_files.h"
#include "report_events/element_report_events.h"
#include "src/wrapper/window_texts.h"

namespace {

// Asks for one confirmation, or skips it, then shows the engine's work and the store client's app
// install on one card. The constructor settles name, verb and icon first, because the texts set in
// InitWindow depend on them. StartInstall either launches the store client, when the product is
// installed, or starts the worker. HandleInstallNotify and HandleAppNotify then turn the reported
// states into texts and bar values, and lead to Finish or Exit.
constexpr char kSdkPackagePrefix[] = "com.velmorasdk.install.";
constexpr std::string_view kStartCard = "install_start_card";
constexpr std::string_view kInstallingCard = "installing_card";
}  // namespace

HttpResponse SdkWindow::DownloadIcon(const std::string& url, const std::u16string& file) {
  return CurlDownload(url, file);
}

SdkWindow::SdkWindow(FeedbackFetch fetch, DetailFetch detail, IconDownload icon) : InstallUI(std::move(fetch)) {
  InstallConfig& config = g_global_config->install_config;
  auto_install_ = IsProductInstalled() || config.install_mode == 1;
  // Must come before the verb and name are read below: it can replace display_name and app_type in
  // the shared configuration.
  LoadAppDetail(detail, icon);
  if (config.app_type == 2 || config.app_type == 3) install_verb_ = u"运行";
  // This window names the app as the configuration does, even with no name at all.
  display_name_ = Utf8ToWide(config.display_name);
  // Share of the bar given to the engine's own work. With install_priority 1 and no installed
  // product, 50 percent shows as 30.00%, and the window stays open after Done for the app's
  // notices.
  progress_weight_ = IsProductInstalled() ? 1.0 : config.install_priority == 1 ? 0.6 : 1.0;
}

void SdkWindow::LoadAppDetail(const DetailFetch& detail, const IconDownload& icon) {
  InstallConfig& config = g_global_config->install_config;
  // rfind with position 0 matches only at the start, so this is a prefix test. An id that is empty
  // or has the prefix keeps the name and type from the configuration.
  if (config.app_id.empty() || config.app_id.rfind(kSdkPackagePrefix, 0) == 0) return;
  const std::optional<data::AppDetail> found = detail(config.app_id);
  if (!found) {
    VLOG("no detail of app {}", config.app_id);
    return;
  }
  config.display_name = found->app_name;
  config.app_type = found->game_type;
  const std::optional<std::u16string> file = AppIconFile(config.app_id);
  if (!file) return;
  // icon_file_ is set only once a file is really there, so SetConfirmTexts never points the label
  // at a failed download. A missing icon does not stop the install.
  if (DownloadLeftAFile(icon(found->downloader_icon, *file), *file)) {
    icon_file_ = *file;
  } else {
    VLOG("icon of app {} not downloaded", config.app_id);
  }
}

void SdkWindow::InitWindow() {
  FindCommonControls();
  title_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"title_label");
  content_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"content_label");
  app_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"app_label");
  app_name_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"app_name_label");
  cancel_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"cancel_btn");
  // Comes last, since it writes through the pointers looked up above; a control the skin lacks
  // stays null and is skipped.
  SetConfirmTexts();
}

void SdkWindow::SetConfirmTexts() {
  if (title_label_) title_label_->SetText(u"是否" + install_verb_ + u"【" + display_name_ + u"】");
  if (content_label_)
    content_label_->SetText(u"电脑上运行【" + display_name_ + u"】需由" + std::u16string(kFamilyName) +
                            u"提供移动应用引擎服务");
  if (app_name_label_) app_name_label_->SetText(display_name_);
  if (app_label_ && !icon_file_.empty()) app_label_->SetBkImage(icon_file_);
  if (install_btn_) install_btn_->SetText(install_verb_);
}

void SdkWindow::SetInstallingTexts() {
  if (title_label_) title_label_->SetText(u"【" + display_name_ + u"】" + install_verb_ + u"中");
  if (content_label_) content_label_->SetText(u"移动应用引擎服务由" + std::u16string(kFamilyName) + u"提供");
}

void SdkWindow::EnableInstallButton(bool enable) {
  if (!install_btn_) return;
  install_btn_->SetEnabled(enable);
  const std::u16string normal = enable ? u"img/sdk_confirm_btn_normal.png" : u"img/sdk_confirm_btn_disable.png";
  // When disabled, the hot and pushed images equal the normal one, so the button does not react
  // visibly to the mouse.
  const std::u16string hot = enable ? u"img/sdk_confirm_btn_hover.png" : u"img/sdk_confirm_btn_disable.png";
  install_btn_->SetNormalImage(normal);
  install_btn_->SetHotImage(hot);
  install_btn_->SetPushedImage(hot);
  install_btn_->SetTextColor(enable ? 0xFFFFFFFFu : 0xFFA9A9A9u);
  install_btn_->SetText(install_verb_);
}

DuiLib::LRESULT SdkWindow::OnCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM,
                                           DuiLib::BOOL& bHandled) {
  // A message that DispatchNotice does not take is marked unhandled and so goes on to the window's
  // default handling.
  bHandled = DispatchNotice(message, wparam) ? TRUE : FALSE;
  return 0;
}

void SdkWindow::OnNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != "click") return;
  DuiLib::CControlUI* sender = msg.pSender;
  if (OnCommonClick(sender)) return;
  if (sender == cancel_btn_) {
    cancel_btn_->SetEnabled(false);
    ReportElementClick(kStartCard, "cancel_btn");
    Exit();
  } else if (sender == install_btn_) {
    // Disabled before the start, so a second click cannot start the install again.
    install_btn_->SetEnabled(false);
    StartInstall();
  }
}

void SdkWindow::Exec() {
  if (!CreateInstallerWindow("sdk window", window_size_[0], window_size_[1])) return;
  set_current_card({kStartCard, static_cast<uint8_t>(auto_install_)});
  ReportSdkInstallStartCardImp(true, auto_install_);
  // Has to run before ShowModal, which blocks until the window closes. The window exists by now,
  // so StartInstall can already change its cards and texts.
  if (auto_install_) StartInstall();
  BringWindowToFront(GetHWND());
  ShowModal();
}

void SdkWindow::StartInstall() {
  ReportElementClickLegacy(kStartCard, "install_btn", auto_install_);
  ReportSdkInstallStartCardImp(false, auto_install_);
  set_current_card({kInstallingCard, 0});
  SetInstallingTexts();
  if (install_start_card_) install_start_card_->SetVisible(false);
  if (installing_card_) installing_card_->SetVisible(true);
  ReportSdkInstallingCardImp(true);
  if (IsProductInstalled()) {
    // The engine is there already: the store client installs the app and reports it over IPC.
    LaunchStore();
    return;
  }
  // With no worker there will be no engine state to report the failure, so it is shown here.
  if (!StartInstallWorker("sdk window")) ShowFailureText();
}

// Changes only the text and its colour; the bar keeps its last value and the window stays open.
void SdkWindow::ShowFailureText() {
  if (!installing_precent_label_) return;
  installing_precent_label_->SetText(u"安装失败，请重新尝试下载");
  installing_precent_label_->SetTextColor(0xFFFF0055u);
}

void SdkWindow::HandleInstallNotify(const InstallNotifyInfo& info) {
  const double w = progress_weight_;
  switch (info.state) {
    case InstallState::Active: {
      // A missing percentage counts as 0. Text and bar both get the weighted value, so they agree.
      const double v = info.percent.value_or(0.0) * w;
      ShowProgress(DownloadingText(v, NoticeComponentText(info)), v);
      progress_seen_ = true;
      break;
    }
    case InstallState::BeginInstall:
      // Closing stays blocked from here until Installed, Done, InstallError or Removed; each of
      // those lifts it. A new state that ends the install must do so too.
      BlockClose(true);
      break;
    case InstallState::Installing:
      if (installing_precent_label_)
        installing_precent_label_->SetText(WorkingText(install_verb_, NoticeComponentText(info)));
      // Moves the bar only if no Active notice came before; otherwise the install percentage,
      // starting low again, could pull it back from the download's value.
      if (!progress_seen_)
        if (const auto value = BarValue(info.percent.value_or(0.0) * w); value && installing_progress_)
          installing_progress_->SetValue(*value);
      break;
    case InstallState::Installed:
      BlockClose(false);
      break;
    case InstallState::Done:
      // Lifted before Finish, which may end the window through Exit.
      BlockClose(false);
      Finish(true);
      break;
    case InstallState::InstallError:
    case InstallState::Removed:
      BlockClose(false);
      ShowFailureText();
      ReportInstallError({});
      break;
    default:
      break;
  }
}

void SdkWindow::HandleAppNotify(const InstallerAppInstallState& state) {
  const InstallConfig& config = g_global_config->install_config;
  if (state.app_id != config.app_id) return;
  std::u16string name = display_name_;
  // While the store client installs an engine, the texts name that component instead of the app;
  // types 2 and 3 get their own name.
  if (state.is_installing_engine)
    name = state.app_type && (*state.app_type == 2 || *state.app_type == 3) ? u"畅聊小程序组件" : u"虚拟化组件";
  const std::string& s = state.state;
  const auto label = [this](const std::u16string& text) {
    if (installing_precent_label_) installing_precent_label_->SetText(text);
  };
  if (s == "app_downloading") {
    // Without a usable percentage, both text and bar keep what they show.
    if (const auto v = AppDownloadPercent(state)) ShowProgress(DownloadingText(*v, name), *v);
  } else if (s == "app_download_complete") {
    label(config.app_type == 1 ? std::u16string(u"正在启动虚拟化组件，请稍候...") : WorkingText(install_verb_, name));
    // For this engine the completed download already counts as the end, so no install states are
    // awaited. Finish gets false because the store client need not be launched again.
    if (state.engine_name && *state.engine_name == "TYApp") {
      if (installing_progress_) installing_progress_->SetValue(100);
      Finish(false);
    }
  } else if (s == "app_install_start" || s == "app_installing") {
    label(WorkingText(install_verb_, name));
    if (installing_progress_) installing_progress_->SetValue(100);
  } else if (s == "app_install_complete") {
    // Leaves without Finish, so no mark is set and no shortcuts are made at this point.
    ReportSdkInstallingCardImp(false);
    Exit();
  } else if (s == "app_download_error" || s == "app_download_pause" || s == "app_download_removed" ||
             s == "velmora_store_exit") {
    ShowFailureText();
  }
}

void SdkWindow::Finish(bool launch) {
  RegistryMark(u"velmora.sdk.mark").Set();
  if (launch) LaunchStore();
  if (g_global_config->install_action != 1) CreateSdkShortcuts();
  // With install_priority 1 the window stays open after the engine's part, and a later
  // app_install_complete ends it.
  if (g_global_config->install_config.install_priority != 1) {
    ReportSdkInstallingCardImp(false);
    Exit();
  }
}
