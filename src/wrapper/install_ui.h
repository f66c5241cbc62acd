// The base of the two skinned installer windows: a kit window that is also the engine's front
// end. It carries the engine's and the store client's notices onto the UI thread, keeps the
// window from closing while components install, asks before the user quits, handles the
// agreement box and the legal links, fetches the feedback group on a thread of its own, and ends
// the install (Exit) from whichever thread asks first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/duilib/button.h"
#include "platform/duilib/container.h"
#include "platform/duilib/window_impl_base.h"
#include "src/common/data/feedback_config_fetcher.h"
#include "src/wrapper/install_wrapper.h"

// Private window messages; wParam of the first two is a heap copy that the window's thread frees.
inline constexpr DuiLib::UINT WM_INSTALL_NOTIFY = DuiLib::WM_USER + 16;
inline constexpr DuiLib::UINT WM_APP_NOTIFY = DuiLib::WM_USER + 17;
inline constexpr DuiLib::UINT WM_FEEDBACK_CONFIG = DuiLib::WM_USER + 18;

// The card a window shows, as its reports name it.
struct CurrentCard {
  std::string_view card_id;
  uint8_t legacy = 0;
};

class InstallUI : public DuiLib::WindowImplBase, public InstallWrapper {
 public:
  // How the feedback group is fetched (blocking, on its own thread).
  using FeedbackFetch = std::function<ZVGroupCfg()>;
  // The remote-configuration service's group, or the built-in one.
  static ZVGroupCfg FetchFeedbackGroup() { return FetchZVGroupCfg(""); }

  // Starts the feedback-group thread; a thread that cannot start throws std::system_error.
  explicit InstallUI(FeedbackFetch fetch = FetchFeedbackGroup);
  ~InstallUI() override;

  // Every WM_CLOSE: refused while closing is blocked, let through once exiting, otherwise the
  // quit question decides.
  DuiLib::LRESULT OnClose(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM lparam,
                          DuiLib::BOOL& bHandled) override;
  DuiLib::LRESULT HandleCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM lparam,
                                      DuiLib::BOOL& bHandled) override;
  // OnNotify, then the close timer, then the kit's own handling.
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(DuiLib::HWND hwnd) override;
  // Frees the copy of a notice that was still queued when the window went.
  void OnDiscardedMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM lparam) override;

  // On the feedback-group thread once the group is in and the window exists; never after the
  // window is gone.
  virtual void OnFeedbackConfigReady() {}
  virtual void EnableInstallButton(bool) {}
  virtual DuiLib::LRESULT OnCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM lparam,
                                          DuiLib::BOOL& bHandled) = 0;
  // The window's own "click" and "timer" notifications.
  virtual void OnNotify(DuiLib::TNotifyUI& msg) = 0;

  // Post a copy to the window's thread (1040, 1041); a window that is gone gets nothing and the
  // copy is freed here.
  void OnInstallNotify(const InstallNotifyInfo& info) override;
  void OnAppNotify(const InstallerAppInstallState& state) override;

  // Hides the window, ends the task (InstallWrapper::Exit), closes the window and reports the end
  // of its card. Runs once: a second caller, on any thread, waits for the first to finish.
  void Exit() override;

  CurrentCard current_card() const;
  ZVGroupCfg feedback_config() const;

 protected:
  // From the subclass's InitWindow: the ten controls every layout has; the auto-authorization.
  // False when one is missing or of another kind (each is logged).
  bool FindCommonControls();
  void BlockClose(bool block);
  // Exec's start: the window of the given size, with its icon, centred; logged with the window's
  // name. A window that cannot be made leaves exit code 105 (nothing was installed).
  bool CreateInstallerWindow(const char* name, int cx, int cy);
  // The install worker; when it cannot start, exit code 105 and a log line.
  bool StartInstallWorker(const char* name);
  // The progress line, and the bar when the percentage is one it can show.
  void ShowProgress(const std::u16string& text, double percent);
  // Where the store client's app download puts the bar: above the installer's own share, by the
  // notice's fraction; nothing (and a log line) for a progress text that is no fraction.
  std::optional<double> AppDownloadPercent(const InstallerAppInstallState& state) const;
  // The quit question over this window: true only for its confirm button.
  bool ConfirmQuit(std::string_view card_id);
  void OnClickAuthorizeOption();
  void OnClickAgreement();
  void OnClickPolicy();
  // The clicks on what both layouts have: the close button, the agreement box and the two legal
  // links. False for any other control.
  bool OnCommonClick(DuiLib::CControlUI* sender);
  // Takes back a copy posted as 1040 or 1041 and hands it to HandleInstallNotify or
  // HandleAppNotify; false for any other message.
  bool DispatchNotice(DuiLib::UINT message, DuiLib::WPARAM wparam);
  void set_current_card(CurrentCard card);

  DuiLib::CContainerUI* main_card_ = nullptr;
  DuiLib::CButtonUI* install_btn_ = nullptr;
  DuiLib::CButtonUI* close_btn_ = nullptr;
  DuiLib::CContainerUI* install_start_card_ = nullptr;
  DuiLib::COptionUI* authorize_option_ = nullptr;
  DuiLib::CButtonUI* agreement_label_ = nullptr;
  DuiLib::CButtonUI* policy_label_ = nullptr;
  DuiLib::CContainerUI* installing_card_ = nullptr;
  DuiLib::CLabelUI* installing_precent_label_ = nullptr;
  DuiLib::CProgressUI* installing_progress_ = nullptr;

  std::u16string display_name_;
  double progress_weight_ = 0.0;
  bool auto_install_ = false;
  std::u16string install_verb_ = u"安装";
  bool close_blocked_ = false;
  bool close_timer_started_ = false;
  const int32_t close_timer_id_ = 101010;

 private:
  struct FeedbackLink;
  void CloseFeedbackLink();

  std::shared_ptr<FeedbackLink> feedback_;
  mutable std::mutex card_mutex_;
  CurrentCard current_card_;
  std::once_flag exit_once_;
  bool quit_box_open_ = false;
};

// The pages the two legal links open (https, on the deployment's "legal_host").
std::u16string AgreementUrl();
std::u16string PolicyUrl();
