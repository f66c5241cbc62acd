// The general message box.
#include "src/wrapper/tiny_message_box.h"

#include "foundation/logger.h"
#include "foundation/text_convert.h"
#include "src/wrapper/feedback_route.h"
#include "report_events/element_report_events.h"
#include "src/wrapper/window_texts.h"

// Shows a modal box with up to two answers and returns the code of the button that closed it.
// ShowTinyMessageBox creates the box, which looks up its controls in InitWindow, then fills in the
// texts and blocks in ShowModal until CloseWith ends it. The shown report is sent before creation
// and the hidden one by the destructor, so a box that fails to open still sends both.
TinyMessageBox::TinyMessageBox(std::string card_id, std::string from_card_id)
    : card_id_(std::move(card_id)), from_card_id_(std::move(from_card_id)) {}

TinyMessageBox::~TinyMessageBox() { ReportMessageBoxImp(false, card_id_, from_card_id_); }

void TinyMessageBox::InitWindow() {
  SetIcon(kWindowIconResource);
  close_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"close_btn");
  confirm_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"confirm_btn");
  cancel_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"cancel_btn");
  title_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"title_label");
  content_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"content_label");
  feedback_icon_ = pm_.FindControl<DuiLib::CButtonUI>(u"feedback_icon");
  feedback_label_ = pm_.FindControl<DuiLib::CButtonUI>(u"feedback_label");
  // Keeps the skin's text with its placeholder, because UpdateTexts overwrites the label. Filling
  // from this copy lets a later SetFeedbackConfig replace the number.
  if (feedback_label_) label_template_ = feedback_label_->GetText();
  UpdateTexts();
}

void TinyMessageBox::SetTexts(std::u16string_view title, std::u16string_view content, std::u16string_view confirm_text,
                              std::u16string_view cancel_text) {
  if (title_label_) title_label_->SetText(title);
  if (content_label_) content_label_->SetText(content);
  if (confirm_btn_) {
    // An empty text hides the button, and a later call with a text does not show it again.
    if (confirm_text.empty())
      confirm_btn_->SetVisible(false);
    else
      confirm_btn_->SetText(confirm_text);
  }
  if (cancel_btn_) {
    if (cancel_text.empty()) {
      cancel_btn_->SetVisible(false);
      // A lone confirm button gets a left padding of 130 to shift it along the row, as the cancel
      // button no longer takes up space there.
      if (confirm_btn_) confirm_btn_->SetPadding(DuiLib::RECT{130, 0, 0, 0});
    } else {
      cancel_btn_->SetText(cancel_text);
    }
  }
}

void TinyMessageBox::SetFeedbackConfig(const ZVGroupCfg& group) {
  feedback_config_.zv_number = group.zv_number;
  feedback_config_.zv_group_link = group.zv_group_link;
  UpdateTexts();
}

void TinyMessageBox::UpdateTexts() {
  if (feedback_label_) feedback_label_->SetText(FillPlaceholder(label_template_, Utf8ToWide(feedback_config_.zv_number)));
}

void TinyMessageBox::CloseWith(DuiLib::UINT result, DuiLib::CButtonUI* button, std::string_view element) {
  Close(result);
  ReportMessageBoxClick(card_id_, from_card_id_, element);
  // A second click before the box is gone does nothing.
  button->SetEnabled(false);
}

void TinyMessageBox::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != "click") return WindowImplBase::Notify(msg);
  if (msg.pSender == close_btn_) {
    // 8 differs from IDOK (1) and IDCANCEL (2), so the caller can tell the close button from an
    // answer.
    CloseWith(8, close_btn_, "close_btn");
  } else if (msg.pSender == confirm_btn_) {
    CloseWith(DuiLib::IDOK, confirm_btn_, "confirm_btn");
  } else if (msg.pSender == cancel_btn_) {
    CloseWith(DuiLib::IDCANCEL, cancel_btn_, "cancel_btn");
  } else if (msg.pSender == feedback_icon_ || msg.pSender == feedback_label_) {
    // Opening the link leaves the box open, so the user still has to answer it.
    TheFeedbackRoute().OpenFeedbackLink(feedback_config_.zv_group_link, true);
    ReportMessageBoxClick(card_id_, from_card_id_,
                                    msg.pSender == feedback_icon_ ? "feedback_icon" : "feedback_label");
  }
}

uint32_t ShowTinyMessageBox(platform::WindowHandle parent, std::string_view card, std::string_view from_card,
                            std::u16string_view title, std::u16string_view content, const ZVGroupCfg& group,
                            std::u16string_view confirm_text, std::u16string_view cancel_text) {
  TinyMessageBox box{std::string(card), std::string(from_card)};
  ReportMessageBoxImp(true, card, from_card);
  if (!box.Create(parent, DisplayNameOrFamily(), kBoxStyle, DuiLib::WS_EX_WINDOWEDGE)) {
    VLOG("message box {} not shown: {}: {}", card, box.GetCreateError(), WideToUtf8(content));
    // No button returns 0, so the caller can recognise a box that was never shown.
    return 0;
  }
  // Only works after Create: until InitWindow has run, the control pointers are not set and the
  // texts would be dropped.
  box.SetTexts(title, content, confirm_text, cancel_text);
  box.SetFeedbackConfig(group);
  box.CenterWindow();
  return box.ShowModal();
}
