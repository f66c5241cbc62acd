// The base of every control: name, text, visibility, enabled state, fixed size and padding,
// background colour and picture, border; layout attributes; painting; the state dump.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "platform/duilib/painter.h"
#include "platform/duilib/ui_defs.h"

namespace DuiLib {

class CPaintManagerUI;

enum class MouseEvent { kEnter, kLeave, kDown, kUp };

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The kind's name, as layouts spell it ("Button", "HorizontalLayout").
  virtual std::string_view GetClass() const { return "Control"; }

  const std::u16string& GetName() const { return name_; }
  void SetName(std::u16string_view name) { name_ = name; }
  const std::u16string& GetText() const { return text_; }
  virtual void SetText(std::u16string_view text);

  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  // Place in window client coordinates, set by the parent's layout.
  const RECT& GetPos() const { return pos_; }
  virtual void SetPos(const RECT& pos);
  const RECT& GetPadding() const { return padding_; }
  void SetPadding(const RECT& padding);
  int GetFixedWidth() const { return fixed_width_; }
  int GetFixedHeight() const { return fixed_height_; }
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  // A floating control is placed by its own "pos" inside its parent and takes no space there.
  bool IsFloat() const { return float_; }
  const RECT& GetFloatPos() const { return float_pos_; }

  ARGB GetBkColor() const { return bk_color_; }
  void SetBkColor(ARGB color);
  const std::u16string& GetBkImage() const { return bk_image_; }
  void SetBkImage(std::u16string_view image);
  void SetBorderColor(ARGB color);
  void SetBorderRound(int radius);

  // One layout attribute; unknown names are ignored, as the kit's layouts may carry more.
  virtual void SetAttribute(std::string_view name, std::string_view value);

  CControlUI* GetParent() const { return parent_; }
  CPaintManagerUI* GetManager() const { return manager_; }
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

  // Children, for containers.
  virtual int GetCount() const { return 0; }
  virtual CControlUI* GetItemAt(int) const { return nullptr; }

  // Paints the control (and its children) where it overlaps the clip.
  virtual void DoPaint(Painter& painter, const RECT& clip);
  // Takes clicks (buttons, options); other controls let them fall through to their parent.
  virtual bool IsInteractive() const { return false; }
  virtual void DoMouseEvent(MouseEvent event);
  // What a person's click does once it is released over the control.
  virtual void Activate() {}

  // Visible on screen: itself and every parent visible.
  bool IsShownOnScreen() const;
  void Invalidate();

  // The state a test or a person's tools read: kind, name, place, flags, text, pictures.
  virtual void DumpState(nlohmann::json& out) const;

 protected:
  virtual void PaintBkColor(Painter& painter);
  virtual void PaintBkImage(Painter& painter);
  virtual void PaintStatusImage(Painter&) {}
  virtual void PaintText(Painter&) {}
  virtual void PaintBorder(Painter& painter);
  // The parent must lay its children out again.
  void NeedParentUpdate();

  CPaintManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::u16string name_;
  std::u16string text_;
  bool visible_ = true;
  bool enabled_ = true;
  bool float_ = false;
  RECT pos_;
  RECT padding_;
  RECT float_pos_;
  int fixed_width_ = 0;
  int fixed_height_ = 0;
  ARGB bk_color_ = 0;
  ARGB border_color_ = 0;
  int border_size_ = 0;
  int border_round_ = 0;
  std::u16string bk_image_;
};

}  // namespace DuiLib
