// Clickable controls: the button with its state pictures and colours, and the option (a check
// box, or one of a group) that keeps a ticked state.
#pragma once

#include "platform/duilib/label.h"

namespace DuiLib {

class CButtonUI : public CLabelUI {
 public:
  std::string_view GetClass() const override { return "Button"; }

  void SetNormalImage(std::u16string_view image);
  void SetHotImage(std::u16string_view image);
  void SetPushedImage(std::u16string_view image);
  void SetDisabledImage(std::u16string_view image);
  const std::u16string& GetNormalImage() const { return normal_image_; }
  void SetHotTextColor(ARGB color);

  void SetAttribute(std::string_view name, std::string_view value) override;
  bool IsInteractive() const override { return true; }
  void DoMouseEvent(MouseEvent event) override;
  // Sends "click".
  void Activate() override;
  void DumpState(nlohmann::json& out) const override;

 protected:
  void PaintBkColor(Painter& painter) override;
  void PaintStatusImage(Painter& painter) override;
  ARGB StateTextColor() const override;
  // The state picture drawn now; where pictures are drawn.
  virtual std::u16string StateImage() const;
  virtual RECT ImageRect() const { return pos_; }

  std::u16string normal_image_, hot_image_, pushed_image_, disabled_image_;
  ARGB hot_text_color_ = 0, pushed_text_color_ = 0;
  ARGB hot_bk_color_ = 0, pushed_bk_color_ = 0, disabled_bk_color_ = 0;
  bool hot_ = false;
  bool pushed_ = false;
};

class COptionUI : public CButtonUI {
 public:
  std::string_view GetClass() const override { return "Option"; }

  bool IsSelected() const { return selected_; }
  // Ticks or clears it; a ticked option of a group clears the others. With trigger, a change
  // sends "selectchanged".
  void Selected(bool selected, bool trigger = true);
  const std::u16string& GetGroup() const { return group_; }

  void SetAttribute(std::string_view name, std::string_view value) override;
  // Sends "click", then toggles (a grouped option only ticks).
  void Activate() override;
  void DumpState(nlohmann::json& out) const override;

 protected:
  std::u16string StateImage() const override;
  RECT ImageRect() const override;

 private:
  std::u16string selected_image_, selected_hot_image_, selected_disabled_image_, group_;
  // With a box size, the state pictures fill a square at the left and the text follows it.
  int box_size_ = 0;
  bool selected_ = false;
};

class CProgressUI : public CLabelUI {
 public:
  std::string_view GetClass() const override { return "Progress"; }

  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  int GetValue() const { return value_; }
  // A value outside the range is ignored: the bar stays where it was.
  void SetValue(int value);
  void SetMinValue(int value);
  void SetMaxValue(int value);

  void SetAttribute(std::string_view name, std::string_view value) override;
  void DumpState(nlohmann::json& out) const override;

 protected:
  void PaintStatusImage(Painter& painter) override;

 private:
  int min_ = 0, max_ = 100, value_ = 0;
  ARGB fore_color_ = 0xFF6A5CFFu;
  std::u16string fore_image_;
};

}  // namespace DuiLib
