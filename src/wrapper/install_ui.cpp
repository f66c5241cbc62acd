// The installer windows' base.
#include "src/wrapper/install_ui.h"

#include <condition_variable>
#include <thread>

#include "foundation/deployment_settings.h"
#include "foundation/logger.h"
#include "foundation/shell_execute.h"
#include "foundation/text_convert.h"
#include "src/global_config.h"
#include "src/wrapper/progress_texts.h"
#include "src/wrapper/tiny_message_box.h"
#include "report_events/element_report_events.h"
#include "src/wrapper/window_texts.h"

namespace {

// Forms the common base of the installer windows: shared controls, progress, closing and notices.
// OnInstallNotify and OnAppNotify post a heap copy of each notice, and DispatchNotice takes it
// back and calls the handler, so handlers run with the window's messages and not on the sender's
// thread. The feedback group comes from a detached thread that shares FeedbackLink with the window
// and can reach it only after FindCommonControls has run. OnClose refuses a close, asks about it
// or lets it through; Exit does its steps once.
constexpr uint32_t kCloseTimerPerComponentMs = 20000;
constexpr char kDefaultLegalHost[] = "legal.velmora.invalid";

// The path is appended directly to the host, so it must begin with a slash.
std::u16string LegalPage(std::u16string_view path) {
  const std::string host = deployment::Find("legal_host").value_or(kDefaultLegalHost);
  return u"https://" + Utf8ToWide(host) + std::u16string(path);
}

}  // namespace

std::u16string AgreementUrl() { return LegalPage(u"/rule/preview/a6cee666-4bff-4b62-b79e-6a0fd5814740"); }
std::u16string PolicyUrl() { return LegalPage(u"/document/preview/5a9d7d83b67d4e8eaced5eb5f7f05f6c"); }

// What the window and its detached feedback thread share: the thread may outlive the window, so
// it holds this and reaches the window only while the window has let it in.
struct InstallUI::FeedbackLink {
  // Guards all the fields below.
  std::mutex mutex;
  // Both the fetch thread and CloseFeedbackLink wait on this, each for a condition of its own,
  // hence notify_all throughout.
  std::condition_variable changed;
  ZVGroupCfg config;
  // Set once the window exists, cleared for good when it goes.
  InstallUI* window = nullptr;
  bool closed = false;
  // Callbacks now running inside the window; the window may not go before this is 0 again.
  int calls = 0;
};

InstallUI::InstallUI(FeedbackFetch fetch) : feedback_(std::make_shared<FeedbackLink>()) {
  // Empty or absent display names fall back on the family's name.
  display_name_ = DisplayNameOrFamily();
  // The thread captures its own share of the link and not this, and fetches before taking the
  // lock, so a slow fetch does not hold up the window's end.
  std::thread([link = feedback_, fetch = std::move(fetch)] {
    const ZVGroupCfg fetched = fetch();
    std::unique_lock lock(link->mutex);
    link->config.zv_number = fetched.zv_number;
    link->config.zv_group_link = fetched.zv_group_link;
    // When the fetch is done before the window exists, the thread waits here; the group is already
    // stored and feedback_config can return it.
    link->changed.wait(lock, [&] { return link->window || link->closed; });
    if (link->closed) return;
    InstallUI* window = link->window;
    // Counted before the lock is released: from here on CloseFeedbackLink waits, which keeps
    // window valid during the call. The lock itself must be free by then, or a callback that calls
    // feedback_config would deadlock.
    ++link->calls;
    lock.unlock();
    window->OnFeedbackConfigReady();
    lock.lock();
    --link->calls;
    link->changed.notify_all();
  }).detach();
}

InstallUI::~InstallUI() { CloseFeedbackLink(); }

// Shuts the fetch thread out and waits for a callback in progress. It must not be called on that
// thread from within OnFeedbackConfigReady, where it would wait for its own call to end.
void InstallUI::CloseFeedbackLink() {
  std::unique_lock lock(feedback_->mutex);
  feedback_->closed = true;
  feedback_->window = nullptr;
  feedback_->changed.notify_all();
  feedback_->changed.wait(lock, [&] { return feedback_->calls == 0; });
}

CurrentCard InstallUI::current_card() const {
  // The card is copied out under the lock, so a reader on another thread cannot see half of a
  // change.
  std::lock_guard lock(card_mutex_);
  return current_card_;
}

void InstallUI::set_current_card(CurrentCard card) {
  std::lock_guard lock(card_mutex_);
  current_card_ = card;
}

ZVGroupCfg InstallUI::feedback_config() const {
  std::lock_guard lock(feedback_->mutex);
  return feedback_->config;
}

bool InstallUI::FindCommonControls() {
  // The search goes on after a miss, so the log names each missing control in one run.
  bool all = true;
  const auto find = [&]<typename T>(T*& out, std::u16string_view name) {
    out = pm_.FindControl<T>(name);
    if (!out) {
      VLOG("layout {}: no control \"{}\" of the expected kind", WideToUtf8(GetSkinFile()), WideToUtf8(name));
      all = false;
    }
  };
  find(main_card_, u"main_card");
  find(install_btn_, u"install_btn");
  find(close_btn_, u"close_btn");
  find(install_start_card_, u"install_start_card");
  find(authorize_option_, u"authorize_option");
  find(agreement_label_, u"agreement_label");
  find(policy_label_, u"policy_label");
  find(installing_card_, u"installing_card");
  find(installing_precent_label_, u"installing_precent_label");
  find(installing_progress_, u"installing_progress");

  // The tick, the global flag and the install button change together, as they do after a click on
  // the option.
  if (g_global_config->install_config.auto_authorize != 0 && authorize_option_) {
    authorize_option_->Selected(true);
    g_global_config->authorize_option = true;
    EnableInstallButton(true);
  }
  // The window exists now: a feedback group that is in, or comes later, may reach it.
  std::lock_guard lock(feedback_->mutex);
  // A closed link stays closed, so the thread is not handed a window that is going.
  if (!feedback_->closed) feedback_->window = this;
  feedback_->changed.notify_all();
  return all;
}

// Hides and disables the close button for as long as work must not be interrupted. The first block
// also starts a timer, after which Notify gives the button back even if nobody lifted the block;
// later blocks start no second one.
void InstallUI::BlockClose(bool block) {
  if (close_btn_) {
    close_btn_->SetVisible(!block);
    close_btn_->SetEnabled(!block);
  }
  close_blocked_ = block;
  if (!block || close_timer_started_ || !close_btn_) return;
  uint32_t period = kCloseTimerPerComponentMs;
  // Three components give 3 * 20000 = 60000 ms; without an engine the period for one applies.
  if (const auto engine = install()) period = static_cast<uint32_t>(engine->ComponentCount()) * kCloseTimerPerComponentMs;
  pm_.SetTimer(close_btn_, static_cast<DuiLib::UINT>(close_timer_id_), period);
  close_timer_started_ = true;
}

bool InstallUI::CreateInstallerWindow(const char* name, int cx, int cy) {
  if (!Create(nullptr, display_name_, kWindowStyle, 0, DuiLib::CW_USEDEFAULT, DuiLib::CW_USEDEFAULT, cx, cy)) {
    // Without a window nothing can be asked or installed, and that must not read as a success.
    int32_t none = kExitSuccess;
    // Exchanged only while the code still says success, so an earlier failure keeps its own code.
    g_global_config->exit_code.compare_exchange_strong(none, kExitTaskNotRun);
    VLOG("{}: not shown ({}), nothing installed; --mode=2 installs without a window (exit code {})", name,
         GetCreateError(), g_global_config->exit_code.load());
    return false;
  }
  VLOG("{}: created for {}", name, WideToUtf8(display_name_));
  SetIcon(kWindowIconResource);
  CenterWindow();
  return true;
}

bool InstallUI::StartInstallWorker(const char* name) {
  if (StartWorker()) return true;
  int32_t none = kExitSuccess;
  g_global_config->exit_code.compare_exchange_strong(none, kExitTaskNotRun);
  VLOG("{}: the install task did not start (exit code {})", name, g_global_config->exit_code.load());
  return false;
}

void InstallUI::ShowProgress(const std::u16string& text, double percent) {
  if (installing_precent_label_) installing_precent_label_->SetText(text);
  // A percentage that BarValue has no value for leaves the bar where it was, while the text has
  // already changed.
  if (const auto value = BarValue(percent); value && installing_progress_) installing_progress_->SetValue(*value);
}

std::optional<double> InstallUI::AppDownloadPercent(const InstallerAppInstallState& state) const {
  const auto p = ParseAppProgress(state.progress);
  if (!p) {
    VLOG("app progress \"{}\" is no fraction from 0 to 1: notice left out", state.progress);
    return std::nullopt;
  }
  // The app's download fills what progress_weight_ leaves over: with a weight of 0.3 and p at 0.5
  // this is 0.5 * 0.7 * 100 + 30 = 65.
  return *p * (1 - progress_weight_) * 100 + progress_weight_ * 100;
}

void InstallUI::Notify(DuiLib::TNotifyUI& msg) {
  // The derived window sees each notification first; the base class gets it last, handled or not.
  OnNotify(msg);
  if (msg.sType == "timer" && close_btn_ && msg.pSender == close_btn_ &&
      msg.wParam == static_cast<DuiLib::WPARAM>(close_timer_id_)) {
    close_btn_->SetVisible(true);
    close_btn_->SetEnabled(true);
    close_blocked_ = false;
    // A window timer repeats until it is killed, and one tick is enough here.
    pm_.KillTimer(close_btn_, static_cast<DuiLib::UINT>(close_timer_id_));
  }
  WindowImplBase::Notify(msg);
}

DuiLib::LRESULT InstallUI::HandleCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM lparam,
                                               DuiLib::BOOL& bHandled) {
  OnCustomMessage(message, wparam, lparam, bHandled);
  return 0;
}

// bHandled decides the outcome: TRUE swallows the close and the window stays, FALSE lets the
// default handling go on. A blocked close is refused before anything else is looked at, and a
// finished run closes without a question.
DuiLib::LRESULT InstallUI::OnClose(DuiLib::UINT, DuiLib::WPARAM, DuiLib::LPARAM, DuiLib::BOOL& bHandled) {
  if (close_blocked_) {
    bHandled = TRUE;
    return 1;
  }
  if (finished.load()) {
    bHandled = FALSE;
    return 1;
  }
  // A close while the quit question is up (a store notice, the desktop) never stacks a second one.
  if (quit_box_open_) {
    bHandled = TRUE;
    return 1;
  }
  // One copy serves both the report and the box, even if the card changes while the question is
  // up.
  const CurrentCard card = current_card();
  ReportElementClick(card.card_id, "close_btn");
  quit_box_open_ = true;
  const bool quit = ConfirmQuit(card.card_id);
  quit_box_open_ = false;
  if (quit) {
    Exit();
    bHandled = FALSE;
  } else {
    bHandled = TRUE;
  }
  return 1;
}

bool InstallUI::ConfirmQuit(std::string_view card_id) {
  const InstallConfig& config = g_global_config->install_config;
  // With a priority of 0 the question names the family and not the configured product.
  const std::u16string name = config.install_priority != 0 ? Utf8ToWide(config.display_name) : kFamilyName;
  const std::u16string content = FillPlaceholder(u"确定要退出安装{}程序吗？", name);
  // Only result 1 counts as quitting; any other keeps the installer open.
  return ShowTinyMessageBox(GetHWND(), "quit_install_card", card_id, u"退出安装", content, feedback_config(), u"退出",
                            u"取消") == 1;
}

void InstallUI::Exit() {
  // Later calls do nothing, so the card's end is reported once; a call from another thread during
  // the first waits until that one is through.
  std::call_once(exit_once_, [this] {
    ShowWindow(false, true);
    InstallWrapper::Exit();
    Close(1);
    const CurrentCard card = current_card();
    ReportCardImpEnd(card.card_id, card.legacy != 0);
  });
}

// Closes the link while the derived window is still whole. The destructor's call covers a window
// that never got this message, and a repeated call finds the link already closed.
void InstallUI::OnFinalMessage(DuiLib::HWND) { CloseFeedbackLink(); }

void InstallUI::OnClickAuthorizeOption() {
  // The kit toggles the box after this notification: the new state is the other one.
  const bool ticked = !(authorize_option_ && authorize_option_->IsSelected());
  g_global_config->authorize_option = ticked;
  EnableInstallButton(ticked);
  ReportElementClick("install_start_card", "authorize_option", {{"setup", ticked ? "enable" : "disable"}});
}

// False means the click was on none of the shared controls and is left to the caller.
bool InstallUI::OnCommonClick(DuiLib::CControlUI* sender) {
  if (sender == close_btn_) {
    Close(1);
  } else if (sender == authorize_option_) {
    OnClickAuthorizeOption();
  } else if (sender == agreement_label_) {
    OnClickAgreement();
  } else if (sender == policy_label_) {
    OnClickPolicy();
  } else {
    return false;
  }
  return true;
}

void InstallUI::OnClickAgreement() {
  ReportElementClick("install_start_card", "terms_label");
  RunShellExecute(AgreementUrl(), u"", false, u"", kSwShowNormal);
}

void InstallUI::OnClickPolicy() {
  ReportElementClick("install_start_card", "terms_label");
  RunShellExecute(PolicyUrl(), u"", false, u"", kSwShowNormal);
}

void InstallUI::OnInstallNotify(const InstallNotifyInfo& info) {
  auto copy = std::make_unique<InstallNotifyInfo>(info);
  // The message owns the record only once the post has succeeded; otherwise copy frees it here.
  if (PostMessage(WM_INSTALL_NOTIFY, reinterpret_cast<DuiLib::WPARAM>(copy.get()), 0)) copy.release();
}

void InstallUI::OnAppNotify(const InstallerAppInstallState& state) {
  auto copy = std::make_unique<InstallerAppInstallState>(state);
  if (PostMessage(WM_APP_NOTIFY, reinterpret_cast<DuiLib::WPARAM>(copy.get()), 0)) copy.release();
}

bool InstallUI::DispatchNotice(DuiLib::UINT message, DuiLib::WPARAM wparam) {
  if (message == WM_INSTALL_NOTIFY) {
    // Owned again from here on, so the record is freed even if the handler throws. Each message
    // may therefore be dispatched only once.
    const std::unique_ptr<InstallNotifyInfo> info(reinterpret_cast<InstallNotifyInfo*>(wparam));
    HandleInstallNotify(*info);
    return true;
  }
  if (message == WM_APP_NOTIFY) {
    const std::unique_ptr<InstallerAppInstallState> state(reinterpret_cast<InstallerAppInstallState*>(wparam));
    HandleAppNotify(*state);
    return true;
  }
  return false;
}

// Frees the record of a notice that will not reach DispatchNotice; a message must go to one of the
// two, never both. A new message type that carries a heap record needs a branch in each.
void InstallUI::OnDiscardedMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM) {
  if (message == WM_INSTALL_NOTIFY) delete reinterpret_cast<InstallNotifyInfo*>(wparam);
  if (message == WM_APP_NOTIFY) delete reinterpret_cast<InstallerAppInstallState*>(wparam);
}
