// Reading and writing link files.
#include "platform/shell_link.h"

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file_replace.h"
#include "platform/unicode.h"

namespace platform {

// Stores a link as a JSON object with a format tag, and reads it back by the same key names. Text
// is UTF-16 in memory and UTF-8 in the file, so a key renamed in Save has to be renamed in Load as
// well.
uint32_t ShellLink::Save(const std::filesystem::path& file) const {
  const nlohmann::json j = {
      {"format", kShellLinkFormat},
      {"target", Utf16ToUtf8(target)},
      {"arguments", Utf16ToUtf8(arguments)},
      {"working_folder", Utf16ToUtf8(working_folder)},
      {"description", Utf16ToUtf8(description)},
      {"icon_location", Utf16ToUtf8(icon_location)},
      {"icon_index", icon_index},
  };
  const std::string text = j.dump(2) + "\n";
  return ReplaceFileContents(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<ShellLink> ShellLink::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which is_object below turns down like
  // any other non-object.
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object() || j.value("format", "") != kShellLinkFormat) return std::nullopt;
  // A missing key or one that is not a string reads as empty text, so a link with few fields still
  // loads.
  const auto text = [&](const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? Utf8ToUtf16(it->get<std::string>()) : std::u16string();
  };
  ShellLink link;
  link.target = text("target");
  link.arguments = text("arguments");
  link.working_folder = text("working_folder");
  link.description = text("description");
  link.icon_location = text("icon_location");
  // Otherwise the index keeps its default of 0.
  if (const auto it = j.find("icon_index"); it != j.end() && it->is_number_integer()) link.icon_index = it->get<int32_t>();
  return link;
}

}  // namespace platform
