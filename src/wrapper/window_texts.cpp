// Shared window texts.
#include "src/wrapper/window_texts.h"

#include "foundation/text_convert.h"
#include "src/global_config.h"

// Supplies the display name with its fallback, and fills layout templates by plain text
// replacement.
std::u16string DisplayNameOrFamily() {
  const std::string& name = g_global_config->install_config.display_name;
  return name.empty() ? std::u16string(kFamilyName) : Utf8ToWide(name);
}

std::u16string FillPlaceholder(std::u16string_view template_text, std::u16string_view value) {
  std::u16string out(template_text);
  // "{}/{}" with "5" gives "5/{}"; a template without "{}" comes back unchanged.
  if (const size_t at = out.find(u"{}"); at != std::u16string::npos) out.replace(at, 2, value);
  return out;
}
