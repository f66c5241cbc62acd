// Builds a window's control tree from a layout: a <Window> element with the window's attributes,
// its <Font> elements, and one control element with the tree below it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/duilib/control.h"
#include "platform/duilib/paint_manager.h"

namespace DuiLib {

struct BuiltLayout {
  std::unique_ptr<CControlUI> root;
  std::map<int, FontSpec> fonts;
  FontSpec default_font;
  WindowAttributes attributes;
};

// The layout, or the reason it cannot be built (bad XML, an unknown element, no control).
std::variant<BuiltLayout, std::string> BuildLayout(std::string_view xml);

// The control kinds by their element names: "Container", "VerticalLayout", "HorizontalLayout",
// "Control", "Label", "Text" (a wrapping label), "Button", "Option", "CheckBox", "Progress", "Edit".
std::unique_ptr<CControlUI> CreateControl(std::string_view element);

}  // namespace DuiLib
