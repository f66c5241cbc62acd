// The control base.
#include "platform/duilib/control.h"

#include <nlohmann/json.hpp>

#include "platform/duilib/attribute_values.h"
#include "platform/duilib/paint_manager.h"
#include "platform/unicode.h"

namespace DuiLib {

// Stores the state common to all controls and paints it. The setters keep a value and then ask the
// manager for a repaint (Invalidate) or a new layout (NeedParentUpdate); both requests do nothing
// while no manager is attached. SetAttribute writes the fields directly and makes neither request.
// DoPaint runs the paint steps in a fixed order inside a clip, and subclasses replace single
// steps. The links to manager and parent are plain pointers set by SetManager, and the parent
// chain decides whether a control is really shown.
CControlUI::CControlUI() = default;
// The manager is called here, so it must outlive the controls attached to it.
CControlUI::~CControlUI() {
  if (manager_) manager_->ForgetControl(this);
}

void CControlUI::SetText(std::u16string_view text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

// Showing or hiding asks for a new layout and not just a repaint, as the space shared out by the
// parent may change. Setting the present value again returns early and costs nothing.
void CControlUI::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (manager_) manager_->ForgetControlState(this);
  NeedParentUpdate();
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (manager_) manager_->ForgetControlState(this);
  Invalidate();
}

void CControlUI::SetPos(const RECT& pos) {
  pos_ = pos;
  Invalidate();
}

void CControlUI::SetPadding(const RECT& padding) {
  padding_ = padding;
  NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int width) {
  // Negative sizes are stored as 0, the field's default: SetFixedWidth(-5) gives 0.
  fixed_width_ = std::max(0, width);
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int height) {
  fixed_height_ = std::max(0, height);
  NeedParentUpdate();
}

void CControlUI::SetBkColor(ARGB color) {
  bk_color_ = color;
  Invalidate();
}

void CControlUI::SetBkImage(std::u16string_view image) {
  if (bk_image_ == image) return;
  bk_image_ = image;
  Invalidate();
}

void CControlUI::SetBorderColor(ARGB color) {
  border_color_ = color;
  Invalidate();
}

void CControlUI::SetBorderRound(int radius) {
  border_round_ = radius;
  Invalidate();
}

// A number, rectangle or colour that does not parse resets its field to zero instead of keeping
// the earlier value. Text set here does not pass through the virtual SetText, so an override of
// that method does not see it.
void CControlUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "name") {
    name_ = platform::Utf8ToUtf16(value);
  } else if (name == "text") {
    text_ = platform::Utf8ToUtf16(value);
  } else if (name == "visible") {
    visible_ = ParseBool(value);
  } else if (name == "enabled") {
    enabled_ = ParseBool(value);
  } else if (name == "width") {
    fixed_width_ = std::max(0, ParseInt(value).value_or(0));
  } else if (name == "height") {
    fixed_height_ = std::max(0, ParseInt(value).value_or(0));
  } else if (name == "padding") {
    padding_ = ParseRect(value).value_or(RECT{});
  } else if (name == "float") {
    float_ = ParseBool(value);
  } else if (name == "pos") {
    float_pos_ = ParseRect(value).value_or(RECT{});
  } else if (name == "bkcolor") {
    bk_color_ = ParseColor(value).value_or(0);
  } else if (name == "bkimage") {
    bk_image_ = platform::Utf8ToUtf16(value);
  } else if (name == "bordercolor") {
    border_color_ = ParseColor(value).value_or(0);
  } else if (name == "bordersize") {
    border_size_ = ParseInt(value).value_or(0);
  } else if (name == "borderround") {
    border_round_ = ParseInt(value).value_or(0);
  }
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  manager_ = manager;
  parent_ = parent;
}

bool CControlUI::IsShownOnScreen() const {
  // One hidden ancestor is enough to answer false, even when this control's own flag is true.
  for (const CControlUI* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void CControlUI::Invalidate() {
  if (manager_) manager_->Invalidate();
}

void CControlUI::NeedParentUpdate() {
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::DoPaint(Painter& painter, const RECT& clip) {
  // The overlap of clip and control. With clip {0, 0, 100, 100} and pos_ {80, 90, 200, 120} it is
  // {80, 90, 100, 100}, so 20 by 10 is painted. Without an overlap the width or height is zero or
  // negative and nothing is drawn.
  const RECT r{std::max(clip.left, pos_.left), std::max(clip.top, pos_.top), std::min(clip.right, pos_.right),
               std::min(clip.bottom, pos_.bottom)};
  if (r.width() <= 0 || r.height() <= 0) return;
  // The steps below draw with the full pos_ and rely on this clip to cut them. Their order is the
  // stacking order: background first, border last and on top of the text. The push needs the
  // matching pop at the end.
  painter.PushClip(r);
  PaintBkColor(painter);
  PaintBkImage(painter);
  PaintStatusImage(painter);
  PaintText(painter);
  PaintBorder(painter);
  painter.PopClip();
}

void CControlUI::DoMouseEvent(MouseEvent) {}

void CControlUI::PaintBkColor(Painter& painter) { painter.FillRect(pos_, bk_color_, border_round_); }

void CControlUI::PaintBkImage(Painter& painter) {
  if (!bk_image_.empty()) painter.DrawImage(bk_image_, pos_);
}

void CControlUI::PaintBorder(Painter& painter) {
  if (border_size_ > 0) painter.StrokeRect(pos_, border_color_, border_size_, border_round_);
}

void CControlUI::DumpState(nlohmann::json& out) const {
  out["kind"] = std::string(GetClass());
  if (!name_.empty()) out["name"] = platform::Utf16ToUtf8(name_);
  // Written as left, top, width, height: {10, 20, 110, 60} becomes [10, 20, 100, 40]. The padding
  // below is written as its four sides instead.
  out["pos"] = {pos_.left, pos_.top, pos_.width(), pos_.height()};
  out["visible"] = visible_;
  // Differs from "visible" when the control's own flag is set but a parent is hidden.
  out["shown"] = IsShownOnScreen();
  out["enabled"] = enabled_;
  if (!text_.empty()) out["text"] = platform::Utf16ToUtf8(text_);
  if (!bk_image_.empty()) out["bkimage"] = platform::Utf16ToUtf8(bk_image_);
  if (padding_ != RECT{}) out["padding"] = {padding_.left, padding_.top, padding_.right, padding_.bottom};
}

}  // namespace DuiLib
