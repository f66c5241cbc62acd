// The installer's window for an install that another product asks for through the SDK: one
// question (install or run this app?), then the progress of the installer's own work and of the
// app's install by the store client, and the finish (mark, store start, shortcuts).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/duilib/label.h"
#include "src/common/data/app_detail_fetcher.h"
#include "src/common/http_response.h"
#include "src/wrapper/install_ui.h"

class SdkWindow : public InstallUI {
 public:
  // How the app's detail and its icon are fetched (blocking); tests hand in their own.
  using DetailFetch = std::function<std::optional<data::AppDetail>(const std::string& package)>;
  using IconDownload = std::function<HttpResponse(const std::string& url, const std::u16string& file)>;
  static std::optional<data::AppDetail> FetchDetail(const std::string& package) { return FetchAppDetail(package); }
  static HttpResponse DownloadIcon(const std::string& url, const std::u16string& file);

  // Fetches the app's detail and icon before it returns.
  explicit SdkWindow(FeedbackFetch fetch = FetchFeedbackGroup, DetailFetch detail = FetchDetail,
                     IconDownload icon = DownloadIcon);

  std::u16string GetWindowClassName() const override { return u"velmora_install_sdk"; }
  std::u16string GetSkinFile() override { return u"velmor_install_sdk_ui.xml"; }
  void InitWindow() override;

  void EnableInstallButton(bool enable) override;
  DuiLib::LRESULT OnCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM lparam,
                                  DuiLib::BOOL& bHandled) override;
  void OnNotify(DuiLib::TNotifyUI& msg) override;

  void HandleInstallNotify(const InstallNotifyInfo& info) override;
  void HandleAppNotify(const InstallerAppInstallState& state) override;
  void Exec() override;

  // The app's icon on disk, empty when there is none.
  const std::u16string& icon_file() const { return icon_file_; }

 protected:
  void LoadAppDetail(const DetailFetch& detail, const IconDownload& icon);
  void SetConfirmTexts();
  void SetInstallingTexts();
  void StartInstall();
  void ShowFailureText();
  void Finish(bool launch);

  int32_t window_size_[2] = {606, 412};
  DuiLib::CLabelUI* title_label_ = nullptr;
  DuiLib::CLabelUI* content_label_ = nullptr;
  DuiLib::CLabelUI* app_label_ = nullptr;
  DuiLib::CLabelUI* app_name_label_ = nullptr;
  DuiLib::CButtonUI* cancel_btn_ = nullptr;
  std::u16string icon_file_;
  bool progress_seen_ = false;
};
