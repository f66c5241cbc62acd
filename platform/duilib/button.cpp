// Buttons, options and the progress bar.
#include "platform/duilib/button.h"

#include <nlohmann/json.hpp>

#include "platform/duilib/attribute_values.h"
#include "platform/duilib/paint_manager.h"
#include "platform/unicode.h"

namespace DuiLib {

// Draws clickable controls and a progress bar from a few state flags and optional pictures and
// colours. Mouse events set the hot and pushed flags and ask for a repaint; painting then picks
// the picture, background and text colour for the current state, falling back to a plainer one
// where none was given. Activation reports through the manager, and an option also changes its
// tick, which puts a second set of pictures ahead of the button's. The progress bar takes no part
// in this: it fills a share of its width worked out from its value and range.
void CButtonUI::SetNormalImage(std::u16string_view image) {
  normal_image_ = image;
  Invalidate();
}
void CButtonUI::SetHotImage(std::u16string_view image) {
  hot_image_ = image;
  Invalidate();
}
void CButtonUI::SetPushedImage(std::u16string_view image) {
  pushed_image_ = image;
  Invalidate();
}
void CButtonUI::SetDisabledImage(std::u16string_view image) {
  disabled_image_ = image;
  Invalidate();
}
void CButtonUI::SetHotTextColor(ARGB color) {
  hot_text_color_ = color;
  Invalidate();
}

// Unlike the setters, this asks for no repaint itself. A colour of 0 means "not given" to the
// painting code, so an unreadable state colour falls back just as a missing one does. Names not
// known here go down to the label.
void CButtonUI::SetAttribute(std::string_view name, std::string_view value) {
  const auto image = [&] { return platform::Utf8ToUtf16(value); };
  if (name == "normalimage") {
    normal_image_ = image();
  } else if (name == "hotimage") {
    hot_image_ = image();
  } else if (name == "pushedimage") {
    pushed_image_ = image();
  } else if (name == "disabledimage") {
    disabled_image_ = image();
  } else if (name == "hottextcolor") {
    hot_text_color_ = ParseColor(value).value_or(0);
  } else if (name == "pushedtextcolor") {
    pushed_text_color_ = ParseColor(value).value_or(0);
  } else if (name == "hotbkcolor") {
    hot_bk_color_ = ParseColor(value).value_or(0);
  } else if (name == "pushedbkcolor") {
    pushed_bk_color_ = ParseColor(value).value_or(0);
  } else if (name == "disabledbkcolor") {
    disabled_bk_color_ = ParseColor(value).value_or(0);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// Leaving clears only the hot flag: a button pressed and then left still counts as pushed until
// kUp arrives.
void CButtonUI::DoMouseEvent(MouseEvent event) {
  switch (event) {
    case MouseEvent::kEnter:
      hot_ = true;
      break;
    case MouseEvent::kLeave:
      hot_ = false;
      break;
    case MouseEvent::kDown:
      pushed_ = true;
      break;
    case MouseEvent::kUp:
      pushed_ = false;
      break;
  }
  Invalidate();
}

void CButtonUI::Activate() {
  if (manager_) manager_->SendNotify(this, "click");
}

// The first state that holds and has a colour wins, so a pushed button without a pushed colour can
// still take the hot one while the pointer is over it.
void CButtonUI::PaintBkColor(Painter& painter) {
  ARGB color = bk_color_;
  if (!enabled_ && disabled_bk_color_) color = disabled_bk_color_;
  else if (pushed_ && pushed_bk_color_) color = pushed_bk_color_;
  else if (hot_ && hot_bk_color_) color = hot_bk_color_;
  painter.FillRect(pos_, color, border_round_);
}

// A pressed button without a pushed picture borrows the hot one, even if the pointer has left it.
// A disabled button never shows the hot or pushed picture; without a disabled one it keeps the
// normal picture.
std::u16string CButtonUI::StateImage() const {
  if (!enabled_ && !disabled_image_.empty()) return disabled_image_;
  if (enabled_ && pushed_ && !pushed_image_.empty()) return pushed_image_;
  if (enabled_ && (hot_ || pushed_) && !hot_image_.empty()) return hot_image_;
  return normal_image_;
}

void CButtonUI::PaintStatusImage(Painter& painter) {
  const std::u16string image = StateImage();
  // ImageRect is virtual, so an option with a box size draws the same choice in its square instead
  // of the whole control.
  if (!image.empty()) painter.DrawImage(image, ImageRect());
}

// The disabled colour applies even when it is 0, while the pushed and hot colours are skipped when
// 0.
ARGB CButtonUI::StateTextColor() const {
  if (!enabled_) return disabled_text_color_;
  if (pushed_ && pushed_text_color_) return pushed_text_color_;
  if ((hot_ || pushed_) && hot_text_color_) return hot_text_color_;
  return text_color_;
}

void CButtonUI::DumpState(nlohmann::json& out) const {
  CLabelUI::DumpState(out);
  const std::u16string image = StateImage();
  // Writes the picture chosen for the current state, so hovering or pressing can change the dump.
  if (!image.empty()) out["image"] = platform::Utf16ToUtf8(image);
}

// Setting the state it already has does nothing at all: no group clearing, no repaint, no message.
// The message goes last, so its handler finds the new tick in place and the group already cleared.
void COptionUI::Selected(bool selected, bool trigger) {
  if (selected_ == selected) return;
  selected_ = selected;
  if (selected_ && !group_.empty() && manager_) manager_->ClearGroup(group_, this);
  Invalidate();
  if (trigger && manager_) manager_->SendNotify(this, "selectchanged");
}

void COptionUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selected") {
    // Sets the tick directly, without clearing the group or sending "selectchanged".
    selected_ = ParseBool(value);
  } else if (name == "selectedimage") {
    selected_image_ = platform::Utf8ToUtf16(value);
  } else if (name == "selectedhotimage") {
    selected_hot_image_ = platform::Utf8ToUtf16(value);
  } else if (name == "selecteddisabledimage") {
    selected_disabled_image_ = platform::Utf8ToUtf16(value);
  } else if (name == "group") {
    group_ = platform::Utf8ToUtf16(value);
  } else if (name == "boxsize") {
    box_size_ = ParseInt(value).value_or(0);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void COptionUI::Activate() {
  // "click" goes out first, so its handler still sees the old tick. The new state is worked out
  // afterwards; a grouped option always asks for true, so clicking one already ticked sends
  // "click" but no "selectchanged".
  CButtonUI::Activate();
  // The click handler may have hidden or disabled it; a person's click still toggles it.
  Selected(group_.empty() ? !selected_ : true);
}

// A ticked option tries its disabled or hot picture, then the plain selected one, and only then
// the button's pictures. A ticked option with no selected pictures therefore looks like an
// unticked one.
std::u16string COptionUI::StateImage() const {
  if (selected_) {
    if (!enabled_ && !selected_disabled_image_.empty()) return selected_disabled_image_;
    if (enabled_ && (hot_ || pushed_) && !selected_hot_image_.empty()) return selected_hot_image_;
    if (!selected_image_.empty()) return selected_image_;
  }
  return CButtonUI::StateImage();
}

RECT COptionUI::ImageRect() const {
  if (box_size_ <= 0) return pos_;
  // Centres the square vertically: a box of 16 in a control 30 high with its top at 10 starts at
  // 17 and ends at 33.
  const int top = pos_.top + (pos_.height() - box_size_) / 2;
  return RECT{pos_.left, top, pos_.left + box_size_, top + box_size_};
}

void COptionUI::DumpState(nlohmann::json& out) const {
  CButtonUI::DumpState(out);
  out["selected"] = selected_;
}

void CProgressUI::SetValue(int value) {
  if (value < min_ || value > max_ || value == value_) return;
  value_ = value;
  Invalidate();
}

// The value is not pulled into the new range; PaintStatusImage clamps it when drawing.
void CProgressUI::SetMinValue(int value) {
  min_ = value;
  Invalidate();
}

void CProgressUI::SetMaxValue(int value) {
  max_ = value;
  Invalidate();
}

void CProgressUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "min") {
    min_ = ParseInt(value).value_or(0);
  } else if (name == "max") {
    max_ = ParseInt(value).value_or(100);
  } else if (name == "value") {
    // Not checked against the range, unlike SetValue, so "value" may come before "min" and "max"
    // in a layout.
    value_ = ParseInt(value).value_or(0);
  } else if (name == "forecolor") {
    fore_color_ = ParseColor(value).value_or(fore_color_);
  } else if (name == "foreimage") {
    fore_image_ = platform::Utf8ToUtf16(value);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CProgressUI::PaintStatusImage(Painter& painter) {
  // An empty or reversed range draws no bar, and the division below never meets a zero.
  if (max_ <= min_) return;
  const double share = static_cast<double>(std::clamp(value_, min_, max_) - min_) / (max_ - min_);
  // Adding 0.5 rounds to the nearest pixel: value 50 of 0 to 100 on a width of 101 gives 50.5,
  // drawn as 51.
  const int width = static_cast<int>(pos_.width() * share + 0.5);
  if (width <= 0) return;
  const RECT fore{pos_.left, pos_.top, pos_.left + width, pos_.bottom};
  if (!fore_image_.empty()) {
    // The picture is laid out over the full control and clipped to the filled part, so progress
    // uncovers it rather than stretching it. PopClip must match the push, or later drawing would
    // stay clipped.
    painter.PushClip(fore);
    painter.DrawImage(fore_image_, pos_);
    painter.PopClip();
  } else {
    painter.FillRect(fore, fore_color_, border_round_);
  }
}

void CProgressUI::DumpState(nlohmann::json& out) const {
  CLabelUI::DumpState(out);
  out["value"] = value_;
  out["range"] = {min_, max_};
}

}  // namespace DuiLib
