// The feedback box: invites the user to the support chat group or the forum, optionally with a
// diagnosis package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/duilib/button.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/window.h"
#include "src/common/data/feedback_config_fetcher.h"

class FeedbackTipBox : public DuiLib::WindowImplBase {
 public:
  explicit FeedbackTipBox(std::string from_card_id);
  ~FeedbackTipBox() override;

  std::u16string GetWindowClassName() const override { return u"velmora_install_feedback_box"; }
  std::u16string GetSkinFile() override { return u"velmor_install_feedback_box.xml"; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  void SetFeedbackConfig(const ZVGroupCfg& group);
  // content_label = the layout's template with the group number.
  void UpdateTexts();
  void OnClickJoinGroup();
  void OnClickForum();

 private:
  bool WithDiagnosis() const;

  ZVGroupCfg feedback_config_;
  std::u16string label_template_;
  const std::string card_id_ = "install_feedback_tip_card";
  std::string from_card_id_;
  DuiLib::CButtonUI* close_btn_ = nullptr;
  DuiLib::CButtonUI* joinzv_btn_ = nullptr;
  DuiLib::CButtonUI* forum_btn_ = nullptr;
  DuiLib::COptionUI* diagnosis_option_ = nullptr;
  DuiLib::CLabelUI* content_label_ = nullptr;
};

// Shows the box and returns when it is gone: 1 after the group button, 2 after the forum button,
// 8 after its close button; 0 when it could not be shown. The action has happened by then.
uint32_t ShowFeedbackTipBox(platform::WindowHandle parent, std::string_view from_card, const ZVGroupCfg& group);
