// Labels and the read-only edit field.
#include "platform/duilib/label.h"

#include <nlohmann/json.hpp>

#include "platform/duilib/attribute_values.h"
#include "platform/duilib/paint_manager.h"

namespace DuiLib {
namespace {

// Draws text controls and reads their layout attributes. Setters and attributes fill the colour,
// font, padding and alignment fields; PaintText gathers them into a style and a rectangle for the
// painter. A name CEditUI does not know goes to CLabelUI, and from there to CControlUI.
// StateTextColor is virtual and feeds both painting and the state dump, so one override changes
// both. The setters ask for a repaint, SetAttribute does not.
std::string ColorText(ARGB c) {
  // Exactly enough for '#', eight hex digits and the ending zero: 0xFF333333 gives "#FF333333".
  char text[10];
  snprintf(text, sizeof text, "#%08X", c);
  return text;
}

}  // namespace

void CLabelUI::SetTextColor(ARGB color) {
  text_color_ = color;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(ARGB color) {
  disabled_text_color_ = color;
  Invalidate();
}

void CLabelUI::SetTextPadding(const RECT& padding) {
  text_padding_ = padding;
  Invalidate();
}

void CLabelUI::SetFont(int font_id) {
  font_ = font_id;
  Invalidate();
}

void CLabelUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "textcolor") {
    // A colour that does not parse keeps the present one, unlike the base class's colours, which
    // fall back to 0.
    text_color_ = ParseColor(value).value_or(text_color_);
  } else if (name == "disabledtextcolor") {
    disabled_text_color_ = ParseColor(value).value_or(disabled_text_color_);
  } else if (name == "textpadding") {
    text_padding_ = ParseRect(value).value_or(RECT{});
  } else if (name == "font") {
    font_ = ParseInt(value).value_or(-1);
  } else if (name == "align") {
    // Unknown words fall back to the fields' starting values: left here, centre for "valign".
    align_ = value == "center" ? HAlign::kCenter : value == "right" ? HAlign::kRight : HAlign::kLeft;
  } else if (name == "valign") {
    valign_ = value == "top" ? VAlign::kTop : value == "bottom" ? VAlign::kBottom : VAlign::kCenter;
  } else if (name == "wordbreak") {
    wordbreak_ = ParseBool(value);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

ARGB CLabelUI::StateTextColor() const { return enabled_ ? text_color_ : disabled_text_color_; }

TextStyle CLabelUI::Style() const {
  TextStyle style;
  // Without a manager there is no font table to ask, so the style keeps its default font.
  if (manager_) style.font = manager_->GetFont(font_);
  style.color = StateTextColor();
  style.align = align_;
  style.valign = valign_;
  style.wordbreak = wordbreak_;
  return style;
}

RECT CLabelUI::TextRect() const {
  // The padding moves each side inwards: pos_ {100, 50, 300, 80} with padding {10, 0, 10, 0} gives
  // {110, 50, 290, 80}.
  return RECT{pos_.left + text_padding_.left, pos_.top + text_padding_.top, pos_.right - text_padding_.right,
              pos_.bottom - text_padding_.bottom};
}

void CLabelUI::PaintText(Painter& painter) { painter.DrawText(text_, TextRect(), Style()); }

void CLabelUI::DumpState(nlohmann::json& out) const {
  CControlUI::DumpState(out);
  out["textcolor"] = ColorText(StateTextColor());
  if (text_padding_ != RECT{})
    out["textpadding"] = {text_padding_.left, text_padding_.top, text_padding_.right, text_padding_.bottom};
}

CEditUI::CEditUI() {
  // These are only starting values. BuildTree applies the layout's attributes after construction,
  // so a layout can replace each of them.
  border_size_ = 1;
  border_color_ = 0xFFD5D9E2u;
  border_round_ = 4;
  bk_color_ = 0xFFFFFFFFu;
  text_padding_ = RECT{10, 0, 10, 0};
}

void CEditUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "readonly")
    read_only_ = ParseBool(value);
  else
    CLabelUI::SetAttribute(name, value);
}

}  // namespace DuiLib
