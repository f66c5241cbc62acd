// The URL-scheme keys.
#include "foundation/url_protocol.h"

#include <string>

#include "foundation/registry_helpers.h"

// Lists the six registry values in a table, parent keys before their children, and writes them in
// that order. The quotes in the command keep a program path with blanks, and the link put in for
// %1, as one argument each.
bool RegisterUrlProtocol(std::u16string_view scheme, std::u16string_view description, std::u16string_view program_path) {
  const std::u16string key(scheme);
  const std::u16string path(program_path);
  const struct {
    std::u16string sub_key, name, value;
  } writes[] = {
      {key, u"", std::u16string(description)},
      {key, u"URL Protocol", path},
      {key + u"\\DefaultIcon", u"", path + u",1"},
      {key + u"\\shell", u"", u""},
      {key + u"\\shell\\open", u"", u""},
      {key + u"\\shell\\open\\command", u"", u"\"" + path + u"\" \"%1\""},
  };
  bool all = true;
  // The write stands left of &&, so it still runs after an earlier one failed.
  for (const auto& w : writes) all = RegWriteString(RegRoot::kClassesRoot, w.sub_key, w.name, w.value) && all;
  return all;
}
