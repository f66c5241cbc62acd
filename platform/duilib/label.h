// Text controls: the label (one line cut with "…", or wrapped with "wordbreak") and the
// read-only edit field that shows a path.
#pragma once

#include "platform/duilib/control.h"

namespace DuiLib {

class CLabelUI : public CControlUI {
 public:
  std::string_view GetClass() const override { return "Label"; }

  ARGB GetTextColor() const { return text_color_; }
  void SetTextColor(ARGB color);
  void SetDisabledTextColor(ARGB color);
  const RECT& GetTextPadding() const { return text_padding_; }
  void SetTextPadding(const RECT& padding);
  void SetFont(int font_id);

  void SetAttribute(std::string_view name, std::string_view value) override;
  void DumpState(nlohmann::json& out) const override;

 protected:
  void PaintText(Painter& painter) override;
  // The colour the text has in the control's present state.
  virtual ARGB StateTextColor() const;
  TextStyle Style() const;
  RECT TextRect() const;

  ARGB text_color_ = 0xFF333333u;
  ARGB disabled_text_color_ = 0xFFA9A9A9u;
  RECT text_padding_;
  int font_ = -1;
  HAlign align_ = HAlign::kLeft;
  VAlign valign_ = VAlign::kCenter;
  bool wordbreak_ = false;
};

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  std::string_view GetClass() const override { return "Edit"; }
  bool IsReadOnly() const { return read_only_; }
  void SetAttribute(std::string_view name, std::string_view value) override;

 private:
  bool read_only_ = false;
};

}  // namespace DuiLib
