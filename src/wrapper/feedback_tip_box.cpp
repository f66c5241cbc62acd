// The feedback box.
#include "src/wrapper/feedback_tip_box.h"

#include "foundation/logger.h"
#include "foundation/text_convert.h"
#include "src/wrapper/feedback_route.h"
#include "report_events/element_report_events.h"
#include "src/wrapper/window_texts.h"

// Runs the feedback box from its creation to its reports. ShowFeedbackTipBox creates the box,
// gives it the group and then blocks in ShowModal. Clicks arrive in Notify, which closes the box
// with a result code, hands the request to the feedback route and reports the click under the card
// the box was opened from.
FeedbackTipBox::FeedbackTipBox(std::string from_card_id) : from_card_id_(std::move(from_card_id)) {}

// Pairs with the report made with true in ShowFeedbackTipBox; since it hangs on the destructor, a
// box that could not be created gets its closing report too.
FeedbackTipBox::~FeedbackTipBox() { ReportMessageBoxImp(false, card_id_, from_card_id_); }

void FeedbackTipBox::InitWindow() {
  SetIcon(kWindowIconResource);
  close_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"close_btn");
  joinzv_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"joinzv_btn");
  forum_btn_ = pm_.FindControl<DuiLib::CButtonUI>(u"forum_btn");
  diagnosis_option_ = pm_.FindControl<DuiLib::COptionUI>(u"diagnosis_option");
  content_label_ = pm_.FindControl<DuiLib::CLabelUI>(u"content_label");
  // Keeps the layout's text with its placeholder, so each UpdateTexts fills the original again and
  // not a text already filled in.
  if (content_label_) label_template_ = content_label_->GetText();
}

void FeedbackTipBox::SetFeedbackConfig(const ZVGroupCfg& group) {
  feedback_config_.zv_number = group.zv_number;
  feedback_config_.zv_group_link = group.zv_group_link;
  UpdateTexts();
}

void FeedbackTipBox::UpdateTexts() {
  if (content_label_) content_label_->SetText(FillPlaceholder(label_template_, Utf8ToWide(feedback_config_.zv_number)));
}

bool FeedbackTipBox::WithDiagnosis() const { return diagnosis_option_ && diagnosis_option_->IsSelected(); }

void FeedbackTipBox::OnClickJoinGroup() {
  Close(DuiLib::IDOK);
  // Read once, so the route and the report agree on the choice.
  const bool diagnosis = WithDiagnosis();
  TheFeedbackRoute().OpenFeedbackLink(feedback_config_.zv_group_link, diagnosis);
  ReportMessageBoxClick(card_id_, from_card_id_, "joinzv_btn", {{"setup", diagnosis ? "enable" : "disable"}});
}

void FeedbackTipBox::OnClickForum() {
  // IDCANCEL is 2, which here stands for the forum button and not for a dismissed box.
  Close(DuiLib::IDCANCEL);
  const bool diagnosis = WithDiagnosis();
  TheFeedbackRoute().OpenFeedbackPage(diagnosis);
  ReportMessageBoxClick(card_id_, from_card_id_, "forum_btn", {{"setup", diagnosis ? "enable" : "disable"}});
}

void FeedbackTipBox::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != "click") return WindowImplBase::Notify(msg);
  // Each button acts once: the box is closing, and a second click before it is gone does nothing.
  if (msg.pSender == close_btn_) {
    Close(8);
    ReportMessageBoxClick(card_id_, from_card_id_, "close_btn");
    close_btn_->SetEnabled(false);
  } else if (msg.pSender == joinzv_btn_) {
    OnClickJoinGroup();
    joinzv_btn_->SetEnabled(false);
  } else if (msg.pSender == forum_btn_) {
    OnClickForum();
    forum_btn_->SetEnabled(false);
  }
}

uint32_t ShowFeedbackTipBox(platform::WindowHandle parent, std::string_view from_card, const ZVGroupCfg& group) {
  FeedbackTipBox box{std::string(from_card)};
  ReportMessageBoxImp(true, "install_feedback_tip_card", from_card);
  if (!box.Create(parent, DisplayNameOrFamily(), kBoxStyle, DuiLib::WS_EX_WINDOWEDGE)) {
    VLOG("feedback box not shown: {}", box.GetCreateError());
    return 0;
  }
  // The label and its template are picked up in InitWindow; before that has run, UpdateTexts would
  // find no label and fill in nothing.
  box.SetFeedbackConfig(group);
  box.CenterWindow();
  return box.ShowModal();
}
