// A window on the installer windows' base with just what the two real windows add to it: the
// normal window's layout and class, the close button's click, the agreement row, the notices'
// dispatch and the close rule of the install stage; WM_SHOW_FEEDBACK_BOX opens the feedback box.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/wrapper/feedback_tip_box.h"
#include "src/wrapper/install_ipc_inputs.h"
#include "src/wrapper/install_ui.h"

namespace window_testing {

inline constexpr char16_t kWindow[] = u"velmora_install";
// Lies above WM_USER, the range Windows leaves to a window class for its own messages.
inline constexpr DuiLib::UINT WM_SHOW_FEEDBACK_BOX = DuiLib::WM_USER + 99;

class TestInstallWindow : public InstallUI {
 public:
  // Without an argument the feedback fetch answers at once with an empty group.
  explicit TestInstallWindow(FeedbackFetch fetch = [] { return ZVGroupCfg(); }) : InstallUI(std::move(fetch)) {}

  std::u16string GetWindowClassName() const override { return kWindow; }
  std::u16string GetSkinFile() override { return u"velmor_install_ui.xml"; }
  void InitWindow() override {
    // The result is kept and not asserted, so a test can check it after the window was created.
    found_all = FindCommonControls();
    set_current_card({"install_start_card", 0});
  }
  DuiLib::LRESULT OnCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM,
                                  DuiLib::BOOL& bHandled) override {
    // The installer's notices get the message first; one they do not take leaves bHandled false,
    // so it can go on to the default handling.
    bHandled = DispatchNotice(message, wparam);
    if (message == WM_SHOW_FEEDBACK_BOX) {
      bHandled = TRUE;
      // Blocks inside this handler until the box is closed, and the button that closed it is not
      // recorded.
      ShowFeedbackTipBox(GetHWND(), current_card().card_id, feedback_config());
    }
    return 0;
  }
  void OnNotify(DuiLib::TNotifyUI& msg) override {
    if (msg.sType != "click") return;
    if (msg.pSender == close_btn_) Close(1);
    if (msg.pSender == authorize_option_) OnClickAuthorizeOption();
    if (msg.pSender == agreement_label_) OnClickAgreement();
    if (msg.pSender == policy_label_) OnClickPolicy();
  }
  void HandleInstallNotify(const InstallNotifyInfo& info) override {
    handled.push_back(info.state);
    // Recorded first, then closing is blocked. Nothing in this class lifts the block again, but
    // BlockClose is public here, so a test can.
    if (info.state == InstallState::BeginInstall) BlockClose(true);
  }
  void HandleAppNotify(const InstallerAppInstallState& state) override { apps.push_back(state.state); }
  void Exec() override {
    // A failed ASSERT returns from Exec, so the modal loop is not entered without a window.
    // Otherwise Exec returns only when the window has closed.
    ASSERT_NE(Create(nullptr, display_name_, DuiLib::WS_POPUP | DuiLib::WS_VISIBLE, 0), nullptr) << GetCreateError();
    CenterWindow();
    ShowModal();
  }
  void OnFeedbackConfigReady() override { on_feedback_ready(); }
  void EnableInstallButton(bool enable) override { enables.push_back(enable); }

  bool StartWorkerForTest() { return StartWorker(); }
  using InstallUI::BlockClose;
  using InstallUI::close_blocked_;
  using InstallUI::display_name_;
  bool found_all = false;
  // This and the two lists below keep the calls in order of arrival, repeats included.
  std::vector<InstallState> handled;
  std::vector<std::string> apps;
  std::vector<bool> enables;
  // Starts as a function that does nothing because it is called without a check; an empty
  // std::function would throw.
  std::function<void()> on_feedback_ready = [] {};
};

}  // namespace window_testing
