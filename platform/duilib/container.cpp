// Containers and their layouts.
#include "platform/duilib/container.h"

#include <nlohmann/json.hpp>

#include "platform/duilib/attribute_values.h"

namespace DuiLib {
namespace {

// One axis of a stacking layout: the children's extents along it, each child's share.
struct Slot {
  // Borrowed: the container's items_ own the child.
  CControlUI* child;
  // before and after are the child's padding along the axis. A size of 0 marks a child without a
  // fixed extent until its share is set.
  int before, size, after;
};

// Lays the visible, non-floating children along one axis: fixed sizes first, the rest shared
// out evenly among the children without one (the last takes what rounding leaves).
std::vector<Slot> StackSlots(const std::vector<std::unique_ptr<CControlUI>>& items, int room, int gap, bool vertical) {
  std::vector<Slot> slots;
  int used = 0, flexible = 0;
  for (const auto& item : items) {
    CControlUI* c = item.get();
    if (!c->IsVisible() || c->IsFloat()) continue;
    const RECT& p = c->GetPadding();
    const int before = vertical ? p.top : p.left;
    const int after = vertical ? p.bottom : p.right;
    const int fixed = vertical ? c->GetFixedHeight() : c->GetFixedWidth();
    slots.push_back({c, before, fixed, after});
    used += before + fixed + after;
    if (fixed == 0) ++flexible;
  }
  if (slots.size() > 1) used += gap * static_cast<int>(slots.size() - 1);
  // When fixed sizes, padding and gaps already exceed the room, flexible children get 0; fixed
  // ones are not shrunk and run past the end.
  int left = std::max(0, room - used);
  for (Slot& s : slots) {
    if (s.size != 0 || flexible == 0) continue;
    // Dividing what is left by the children still waiting spreads the rounding: with 201 left for
    // two, the first gets 201 / 2 = 100 and the last takes 101.
    const int share = --flexible == 0 ? left : left / (flexible + 1);
    s.size = share;
    left -= share;
  }
  return slots;
}

// Index 1 centres the block, 2 moves it to the far end, anything else keeps it at the start. A
// block larger than the room stays at the start, because the offset never goes below 0.
int Offset(int room, int used, int align_index) {
  if (align_index == 1) return std::max(0, (room - used) / 2);
  if (align_index == 2) return std::max(0, room - used);
  return 0;
}

// Where a child of the given cross size goes across the layout.
std::pair<int, int> Across(int start, int room, int before, int after, int fixed, int align_index) {
  // Across the layout a fixed size is cut to the room between the paddings, and a child without
  // one fills that room.
  const int size = fixed > 0 ? std::min(fixed, std::max(0, room - before - after)) : std::max(0, room - before - after);
  int at = start + before;
  // For example, room 100 with paddings of 10 and a size of 40 leaves 40 spare, so the child
  // starts 10 + 20 = 30 from the start.
  if (align_index == 1) at = start + before + (room - before - after - size) / 2;
  if (align_index == 2) at = start + room - after - size;
  return {at, size};
}

// Both alignments map to the same numbers, so Offset and Across can serve either axis.
int Index(HAlign a) { return a == HAlign::kCenter ? 1 : a == HAlign::kRight ? 2 : 0; }
int Index(VAlign a) { return a == VAlign::kCenter ? 1 : a == VAlign::kBottom ? 2 : 0; }

}  // namespace

// The raw pointer is taken before the move empties child, which must not be null. SetManager ties
// the child, and any children it already has, to this container's manager.
CControlUI* CContainerUI::Add(std::unique_ptr<CControlUI> child) {
  CControlUI* c = child.get();
  items_.push_back(std::move(child));
  c->SetManager(manager_, this);
  NeedParentUpdate();
  return c;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

// Insets larger than the control give a negative width or height; Across turns that into a size of
// 0.
RECT CContainerUI::Inner() const {
  return RECT{pos_.left + inset_.left, pos_.top + inset_.top, pos_.right - inset_.right, pos_.bottom - inset_.bottom};
}

// Float positions count from the container's outer corner, ignoring the inset. A fixed size
// overrides the right or bottom edge: in a container at (100, 50), a float of {10, 10, 60, 30}
// with fixed width 80 lands at {110, 60, 190, 80}.
void CContainerUI::PlaceFloats() {
  for (const auto& item : items_) {
    if (!item->IsFloat()) continue;
    const RECT& f = item->GetFloatPos();
    RECT r{pos_.left + f.left, pos_.top + f.top, pos_.left + f.right, pos_.top + f.bottom};
    if (item->GetFixedWidth() > 0) r.right = r.left + item->GetFixedWidth();
    if (item->GetFixedHeight() > 0) r.bottom = r.top + item->GetFixedHeight();
    item->SetPos(r);
  }
}

// Each visible, non-floating child is placed in the same inner room, so children overlap. A hidden
// one is skipped and not given a new position.
void CContainerUI::SetPos(const RECT& pos) {
  CControlUI::SetPos(pos);
  const RECT inner = Inner();
  for (const auto& item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    const RECT& p = item->GetPadding();
    const auto [x, w] = Across(inner.left, inner.width(), p.left, p.right, item->GetFixedWidth(), 0);
    const auto [y, h] = Across(inner.top, inner.height(), p.top, p.bottom, item->GetFixedHeight(), 0);
    item->SetPos(RECT{x, y, x + w, y + h});
  }
  PlaceFloats();
}

void CContainerUI::Stack(bool vertical) {
  const RECT inner = Inner();
  const int room = vertical ? inner.height() : inner.width();
  const auto slots = StackSlots(items_, room, child_padding_, vertical);
  // Counted again because the flexible children now have their sizes. With any of them present the
  // room is normally used up, so alignment along the stack shows only when every child is fixed.
  int used = 0;
  for (const Slot& s : slots) used += s.before + s.size + s.after;
  if (slots.size() > 1) used += child_padding_ * static_cast<int>(slots.size() - 1);
  // Along the stack: the block of children placed by the alignment of that axis.
  int at = (vertical ? inner.top : inner.left) + Offset(room, used, vertical ? Index(child_valign_) : Index(child_align_));
  for (const Slot& s : slots) {
    const RECT& p = s.child->GetPadding();
    at += s.before;
    if (vertical) {
      const auto [x, w] = Across(inner.left, inner.width(), p.left, p.right, s.child->GetFixedWidth(), Index(child_align_));
      s.child->SetPos(RECT{x, at, x + w, at + s.size});
    } else {
      const auto [y, h] = Across(inner.top, inner.height(), p.top, p.bottom, s.child->GetFixedHeight(), Index(child_valign_));
      s.child->SetPos(RECT{at, y, at + s.size, y + h});
    }
    // Steps over the same parts that were summed in used; the two must stay in step or the block
    // would be misplaced.
    at += s.size + s.after + child_padding_;
  }
  PlaceFloats();
}

void CVerticalLayoutUI::SetPos(const RECT& pos) {
  // Stack reads pos_, so the position is set first. Calling CContainerUI::SetPos here would lay
  // the children over each other before stacking them.
  CControlUI::SetPos(pos);
  Stack(true);
}

void CHorizontalLayoutUI::SetPos(const RECT& pos) {
  CControlUI::SetPos(pos);
  Stack(false);
}

void CContainerUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "inset") {
    // Unreadable text clears the inset instead of keeping the old one.
    inset_ = ParseRect(value).value_or(RECT{});
  } else if (name == "childpadding") {
    child_padding_ = ParseInt(value).value_or(0);
  } else if (name == "childalign") {
    child_align_ = value == "center" ? HAlign::kCenter : value == "right" ? HAlign::kRight : HAlign::kLeft;
  } else if (name == "childvalign") {
    child_valign_ = value == "vcenter" ? VAlign::kCenter : value == "bottom" ? VAlign::kBottom : VAlign::kTop;
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  // Passes the manager down the whole subtree, each child getting its direct container as parent.
  for (const auto& item : items_) item->SetManager(manager, this);
}

void CContainerUI::DoPaint(Painter& painter, const RECT& clip) {
  CControlUI::DoPaint(painter, clip);
  // Children are held to the overlap of the clip and this container: clip {0, 0, 100, 100} and
  // position {50, 50, 150, 150} give {50, 50, 100, 100}. Nested containers narrow it further.
  const RECT own{std::max(clip.left, pos_.left), std::max(clip.top, pos_.top), std::min(clip.right, pos_.right),
                 std::min(clip.bottom, pos_.bottom)};
  if (own.width() <= 0 || own.height() <= 0) return;
  // Painted in the order added, so later children cover earlier ones.
  for (const auto& item : items_)
    if (item->IsVisible()) item->DoPaint(painter, own);
}

void CContainerUI::DumpState(nlohmann::json& out) const {
  CControlUI::DumpState(out);
  nlohmann::json children = nlohmann::json::array();
  // Hidden children are dumped too, and a container without children still writes an empty array.
  for (const auto& item : items_) {
    nlohmann::json child;
    item->DumpState(child);
    children.push_back(std::move(child));
  }
  out["children"] = std::move(children);
}

}  // namespace DuiLib
