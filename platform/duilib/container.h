// Controls that hold others: the plain container (children laid over each other), and the
// vertical and horizontal layouts that stack their children. A hidden child takes no space.
#pragma once

#include <memory>
#include <vector>

#include "platform/duilib/control.h"

namespace DuiLib {

class CContainerUI : public CControlUI {
 public:
  std::string_view GetClass() const override { return "Container"; }

  // Takes ownership of the child.
  CControlUI* Add(std::unique_ptr<CControlUI> child);
  int GetCount() const override { return static_cast<int>(items_.size()); }
  CControlUI* GetItemAt(int index) const override;

  void SetPos(const RECT& pos) override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void DoPaint(Painter& painter, const RECT& clip) override;
  void DumpState(nlohmann::json& out) const override;

 protected:
  // The room inside the inset.
  RECT Inner() const;
  // Places the floating children, which every kind of container treats alike.
  void PlaceFloats();
  // Lays the children one after another down (vertical) or across, then the floating ones.
  void Stack(bool vertical);

  std::vector<std::unique_ptr<CControlUI>> items_;
  RECT inset_;
  int child_padding_ = 0;
  HAlign child_align_ = HAlign::kLeft;
  VAlign child_valign_ = VAlign::kTop;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  std::string_view GetClass() const override { return "VerticalLayout"; }
  void SetPos(const RECT& pos) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  std::string_view GetClass() const override { return "HorizontalLayout"; }
  void SetPos(const RECT& pos) override;
};

}  // namespace DuiLib
