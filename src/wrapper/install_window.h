// The installer's normal window: the start card (logo, install button, agreement row), the
// custom card below it (install folder and options), the installing card (carousel, progress,
// support link) and the complete action that ends the install. It turns the engine's states and
// the store client's app states into texts, progress and card changes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/duilib/label.h"
#include "src/wrapper/install_ui.h"

// The cards, as the window and its reports name them.
inline constexpr std::string_view kStartCard = "install_start_card";
inline constexpr std::string_view kCustomCard = "custom_install_card";
inline constexpr std::string_view kInstallingCard = "installing_card";
inline constexpr std::string_view kCompleteCard = "install_complete_card";

class InstallWindow : public InstallUI {
 public:
  // Starts the carousel's download when the install configuration names pictures; a thread that
  // cannot start throws std::system_error.
  explicit InstallWindow(FeedbackFetch fetch = FetchFeedbackGroup);
  ~InstallWindow() override;

  std::u16string GetWindowClassName() const override { return u"velmora_install"; }
  std::u16string GetSkinFile() override { return u"velmor_install_ui.xml"; }
  void InitWindow() override;

  void OnFeedbackConfigReady() override;
  void EnableInstallButton(bool enable) override;
  DuiLib::LRESULT OnCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM lparam,
                                  DuiLib::BOOL& bHandled) override;
  void OnNotify(DuiLib::TNotifyUI& msg) override;

  void HandleInstallNotify(const InstallNotifyInfo& info) override;
  void HandleAppNotify(const InstallerAppInstallState& state) override;
  // Creates the window and runs it until it is gone. An installed product gets the complete
  // action at once, without the window being shown.
  void Exec() override;

 protected:
  void SwitchCard(std::string_view from, std::string_view to, uint8_t legacy);
  void UpdateLogoArea(std::string_view card);
  void StartInstall();
  void OnClickStartMenuOption();
  void OnClickDesktopLinkOption();
  void OnClickAutoStartOption();
  void OnClickButtonBrowse();
  void ShowCompleteCard();
  void OnClickComplete();
  void UpdateFeedbackLabel();
  void ShowFirstCarouselImage();
  void ShowCarouselImage(int index);
  // The store client that installs the app is gone: its app install is over.
  void OnStoreExited();
  void ShowFailureText(std::u16string_view text);

  DuiLib::CButtonUI* mini_btn_ = nullptr;
  DuiLib::CContainerUI* display_card_ = nullptr;
  DuiLib::CContainerUI* main_display_card_ = nullptr;
  DuiLib::CContainerUI* main_logo_card_ = nullptr;
  DuiLib::CContainerUI* app_logo_card_ = nullptr;
  DuiLib::CLabelUI* app_install_name_label_ = nullptr;
  DuiLib::CLabelUI* app_install_tips_label_ = nullptr;
  DuiLib::CContainerUI* installing_display_card_ = nullptr;
  int carousel_index_ = 0;
  DuiLib::CButtonUI* carousel_btns_[4] = {};
  const int32_t carousel_timer_id_ = 1;
  const int32_t carousel_interval_ms_ = 5000;
  DuiLib::CButtonUI* expand_btn_ = nullptr;
  DuiLib::CButtonUI* expand_label_ = nullptr;
  DuiLib::CContainerUI* custom_install_card_ = nullptr;
  DuiLib::CEditUI* install_path_edit_ = nullptr;
  DuiLib::CButtonUI* browse_btn_ = nullptr;
  DuiLib::COptionUI* start_menu_option_ = nullptr;
  DuiLib::COptionUI* desktop_link_option_ = nullptr;
  DuiLib::COptionUI* auto_start_option_ = nullptr;
  DuiLib::CButtonUI* feedback_icon_ = nullptr;
  DuiLib::CButtonUI* feedback_label_ = nullptr;
  DuiLib::CButtonUI* complete_btn_ = nullptr;
  std::mutex init_mutex_;
  std::condition_variable init_cv_;
  bool init_done_ = false;
  std::u16string feedback_label_template_;
  const bool legacy_flow_ = true;
  // How often the store-exit watch looks for the store client.
  int store_check_interval_ms_ = 5000;
};
