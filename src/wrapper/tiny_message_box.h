// The installer's general message box: a title, a content text, up to two buttons and a link to
// the support group. Modal over its parent (or on its own, without one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/duilib/button.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/window.h"
#include "src/common/data/feedback_config_fetcher.h"

class TinyMessageBox : public DuiLib::WindowImplBase {
 public:
  TinyMessageBox(std::string card_id, std::string from_card_id);
  // Reports the box's buttons hidden.
  ~TinyMessageBox() override;

  std::u16string GetWindowClassName() const override { return u"velmora_install_messagebox"; }
  std::u16string GetSkinFile() override { return u"velmor_install_messagebox.xml"; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // Title, content and buttons: an empty button text hides that button.
  void SetTexts(std::u16string_view title, std::u16string_view content, std::u16string_view confirm_text,
                std::u16string_view cancel_text);
  void SetFeedbackConfig(const ZVGroupCfg& group);
  // feedback_label = the layout's template with the group number.
  void UpdateTexts();

 private:
  void CloseWith(DuiLib::UINT result, DuiLib::CButtonUI* button, std::string_view element);

  std::string card_id_;
  std::string from_card_id_;
  ZVGroupCfg feedback_config_;
  std::u16string label_template_;
  DuiLib::CButtonUI* close_btn_ = nullptr;
  DuiLib::CButtonUI* confirm_btn_ = nullptr;
  DuiLib::CButtonUI* cancel_btn_ = nullptr;
  DuiLib::CLabelUI* title_label_ = nullptr;
  DuiLib::CLabelUI* content_label_ = nullptr;
  DuiLib::CButtonUI* feedback_icon_ = nullptr;
  DuiLib::CButtonUI* feedback_label_ = nullptr;
};

// Shows the box and returns when it is gone: 1 confirm, 2 cancel, 8 its close button; 0 when it
// could not be shown (no display) or went with its parent. The content is shown as given.
uint32_t ShowTinyMessageBox(platform::WindowHandle parent, std::string_view card, std::string_view from_card,
                            std::u16string_view title, std::u16string_view content, const ZVGroupCfg& group,
                            std::u16string_view confirm_text, std::u16string_view cancel_text);
