// Layouts through pugixml.
#include "platform/duilib/dialog_builder.h"

#include <pugixml.hpp>

#include "platform/duilib/attribute_values.h"
#include "platform/duilib/button.h"
#include "platform/duilib/container.h"
#include "platform/duilib/label.h"

namespace DuiLib {
namespace {

// Turns layout XML into a control tree with its fonts and window attributes. BuildLayout parses
// the text, reads the <Window> attributes and walks the children: <Font> elements fill the font
// table, and the one other element becomes the root through BuildTree. BuildTree creates a control
// by element name, applies its attributes, then builds the children depth first and hands each to
// its container. An error travels up the recursion as a non-empty string, and BuildLayout then
// returns that text instead of the partly built layout.
std::string BuildTree(const pugi::xml_node& node, std::unique_ptr<CControlUI>& out) {
  out = CreateControl(node.name());
  if (!out) return std::string("unknown control element <") + node.name() + ">";
  // Set before the element's own attributes, so a wordbreak="false" in the layout still wins.
  if (std::string_view(node.name()) == "Text") out->SetAttribute("wordbreak", "true");
  for (const pugi::xml_attribute& a : node.attributes()) out->SetAttribute(a.name(), a.value());
  // Null for controls that hold no children. That becomes an error only when a child element turns
  // up; text and comments inside are skipped.
  auto* container = dynamic_cast<CContainerUI*>(out.get());
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!container) return std::string("<") + node.name() + "> cannot hold <" + child.name() + ">";
    std::unique_ptr<CControlUI> built;
    if (std::string error = BuildTree(child, built); !error.empty()) return error;
    container->Add(std::move(built));
  }
  return {};
}

FontSpec ReadFont(const pugi::xml_node& node) {
  FontSpec font;
  // pugixml gives an empty string, not null, for a missing attribute, so reading the first
  // character is fine. A missing name or size keeps the default from FontSpec.
  if (const char* name = node.attribute("name").value(); *name) font.family = name;
  font.size = ParseInt(node.attribute("size").value()).value_or(font.size);
  font.bold = ParseBool(node.attribute("bold").value());
  font.underline = ParseBool(node.attribute("underline").value());
  return font;
}

}  // namespace

// Names must match exactly, including case. Two pairs share a class: Label with Text, and Option
// with CheckBox. An unknown name gives null, which BuildTree reports as an error.
std::unique_ptr<CControlUI> CreateControl(std::string_view element) {
  if (element == "Control") return std::make_unique<CControlUI>();
  if (element == "Container") return std::make_unique<CContainerUI>();
  if (element == "VerticalLayout") return std::make_unique<CVerticalLayoutUI>();
  if (element == "HorizontalLayout") return std::make_unique<CHorizontalLayoutUI>();
  if (element == "Label" || element == "Text") return std::make_unique<CLabelUI>();
  if (element == "Button") return std::make_unique<CButtonUI>();
  if (element == "Option" || element == "CheckBox") return std::make_unique<COptionUI>();
  if (element == "Progress") return std::make_unique<CProgressUI>();
  if (element == "Edit") return std::make_unique<CEditUI>();
  return nullptr;
}

std::variant<BuiltLayout, std::string> BuildLayout(std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) return std::string("layout is not XML: ") + parsed.description();
  const pugi::xml_node window = doc.child("Window");
  if (!window) return std::string("layout has no <Window>");

  BuiltLayout layout;
  WindowAttributes& a = layout.attributes;
  a.size = ParseSize(window.attribute("size").value()).value_or(a.size);
  // Falls back to the size read on the line before, so the order matters: a 600 by 400 window
  // without "maxinfo" gets a maximum of 600 by 400.
  a.max_size = ParseSize(window.attribute("maxinfo").value()).value_or(a.size);
  a.caption = ParseRect(window.attribute("caption").value()).value_or(RECT{});
  a.round_corner = ParseSize(window.attribute("roundcorner").value()).value_or(SIZE{});
  a.shadow = ParseBool(window.attribute("shadow").value());

  for (const pugi::xml_node& child : window.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::string_view(child.name()) == "Font") {
      const FontSpec font = ReadFont(child);
      // A font without a usable id stays out of the table but can still become the default. When
      // an id is repeated, the last font wins.
      if (const auto id = ParseInt(child.attribute("id").value())) layout.fonts[*id] = font;
      if (ParseBool(child.attribute("default").value())) layout.default_font = font;
      continue;
    }
    // Checked before building, so a second control element is refused and cannot replace the first
    // tree.
    if (layout.root) return std::string("layout has more than one root control");
    if (std::string error = BuildTree(child, layout.root); !error.empty()) return error;
  }
  if (!layout.root) return std::string("layout has no control");
  return layout;
}

}  // namespace DuiLib
