// Looking resources up in the linked-in table.
#include "platform/resources.h"

#include <string>

#include "platform/ascii_case.h"
#include "platform/unicode.h"

// Weak references: null in a program linked without the resources library.
extern "C" const platform::ResourceEntry velmora_resource_table[] __attribute__((weak));
extern "C" const unsigned velmora_resource_count __attribute__((weak));

namespace platform {
namespace {

struct ModuleImageTag {};
// Only the address of this object matters: cast to a handle, it tells the program's own image from
// every other module. It is never read through that handle.
const ModuleImageTag g_own_image{};

}  // namespace

ModuleHandle OwnModule() { return reinterpret_cast<ModuleHandle>(&g_own_image); }

std::optional<std::span<const uint8_t>> FindResource(ModuleHandle module, std::u16string_view type, uint16_t id) {
  // A weak symbol nobody defines has a null address, so the addresses are tested before the count
  // is read.
  if (module != OwnModule() || &velmora_resource_count == nullptr || &velmora_resource_table == nullptr)
    return std::nullopt;
  const std::string type_text = Utf16ToUtf8(type);
  // The scan is linear and the first entry that matches both id and type wins.
  for (unsigned i = 0; i < velmora_resource_count; ++i) {
    const ResourceEntry& e = velmora_resource_table[i];
    if (e.id == id && EqualsIgnoringAsciiCase(e.type, type_text))
      return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(e.begin), static_cast<size_t>(e.end - e.begin));
  }
  return std::nullopt;
}

}  // namespace platform
