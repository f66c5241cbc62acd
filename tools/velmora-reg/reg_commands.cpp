// query, add, delete and export over the platform's key handles.
#include "tools/velmora-reg/reg_commands.h"

#include <fmt/format.h>

#include <istream>
#include <ostream>
#include <vector>

#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "platform/win32_error.h"
#include "tools/velmora-reg/reg_value_text.h"

namespace velmora_reg {
namespace {

using platform::RegistryKey;

// Carries out query, add, delete and export on platform::RegistryKey handles. The commands open or
// create a key under its hive and turn a non-zero code into a message and exit code 1 through
// Fail. PrintKey, SearchValue and KeyToJson walk the tree alike: SubKeyNames lists the children,
// and one that no longer opens is skipped. Add and Delete put a question through Confirm unless
// force is set, and a refusal leaves the stored values and keys as they were.
constexpr uint32_t kReadAccess = platform::kKeyRead;

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

// Returns 1 whatever the code, so callers can report and leave in one statement. Codes without a
// text of their own show their number.
int Fail(std::ostream& err, uint32_t code) {
  switch (code) {
    case platform::kErrorFileNotFound:
    case platform::kErrorPathNotFound: err << kNotFound << "\n"; break;
    case platform::kErrorAccessDenied: err << "ERROR: Access is denied.\n"; break;
    case platform::kErrorBadPathname:
    case platform::kErrorInvalidParameter: err << "ERROR: Invalid key name.\n"; break;
    case platform::kErrorBadDb: err << "ERROR: The registry store is not a registry database.\n"; break;
    case platform::kErrorBusy: err << "ERROR: The registry store stayed busy; try again.\n"; break;
    default: err << fmt::format("ERROR: The registry store failed (Win32 error {}).\n", code); break;
  }
  return 1;
}

// Only "y" or "yes", in any case, agrees. An empty line or the end of input declines, so a script
// without stdin needs /f to overwrite or delete.
bool Confirm(std::istream& in, std::ostream& out, const std::string& question) {
  out << question << "? " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) {
    answer.clear();
    out << "\n";  // no answer came: end the question's line
  }
  const std::u16string up = platform::ToAsciiUpper(Utf8ToWide(answer));
  return up == u"Y" || up == u"YES";
}

std::string ValueLabel(std::u16string_view name) { return name.empty() ? "(Default)" : WideToUtf8(name); }

void PrintValue(std::ostream& out, std::u16string_view name, uint32_t type, const std::vector<uint8_t>& bytes) {
  out << "    " << ValueLabel(name) << "    " << TypeName(type) << "    " << FormatData(type, bytes) << "\n";
}

// Gathers the names before the caller opens a child, so the walk by index is finished by the time
// recursion starts. Any code other than success ends the list.
std::vector<std::u16string> SubKeyNames(const RegistryKey& key) {
  std::vector<std::u16string> names;
  std::u16string name;
  for (uint32_t i = 0; key.EnumKey(i, &name) == platform::kErrorSuccess; ++i) names.push_back(name);
  return names;
}

// A key's values as reg.exe lists them; then its sub-keys, named or (with recurse) in full.
void PrintKey(std::ostream& out, const RegistryKey& key, bool recurse) {
  out << "\n" << WideToUtf8(key.Path()) << "\n";
  std::u16string name;
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; key.EnumValue(i, &name, &type, &bytes) == platform::kErrorSuccess; ++i)
    PrintValue(out, name, type, bytes);
  const std::vector<std::u16string> children = SubKeyNames(key);
  // Separates the values from the list of child names. In a recursive listing PrintKey starts each
  // key with its own blank line, so none is added here.
  if (!recurse && !children.empty()) out << "\n";
  for (const std::u16string& child : children) {
    RegistryKey sub;
    if (key.OpenSubKey(child, kReadAccess, &sub) != platform::kErrorSuccess) continue;  // gone meanwhile
    if (recurse) {
      PrintKey(out, sub, true);
    } else {
      out << WideToUtf8(sub.Path()) << "\n";
    }
  }
}

// /v with /s: every key below that holds the value. Answers the number of matches.
int SearchValue(std::ostream& out, const RegistryKey& key, std::u16string_view value) {
  int found = 0;
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  // A key without the value is no error; the search goes on below it.
  if (key.QueryValue(value, &type, &bytes) == platform::kErrorSuccess) {
    out << "\n" << WideToUtf8(key.Path()) << "\n";
    PrintValue(out, value, type, bytes);
    ++found;
  }
  for (const std::u16string& child : SubKeyNames(key)) {
    RegistryKey sub;
    if (key.OpenSubKey(child, kReadAccess, &sub) == platform::kErrorSuccess) found += SearchValue(out, sub, value);
  }
  return found;
}

nlohmann::ordered_json KeyToJson(const RegistryKey& key) {
  // Made as arrays from the start, so a key without values or sub-keys exports [] and not null.
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  std::u16string name;
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; key.EnumValue(i, &name, &type, &bytes) == platform::kErrorSuccess; ++i)
    values.push_back(ValueToJson(name, type, bytes));
  nlohmann::ordered_json subkeys = nlohmann::ordered_json::array();
  for (const std::u16string& child : SubKeyNames(key)) {
    RegistryKey sub;
    if (key.OpenSubKey(child, kReadAccess, &sub) == platform::kErrorSuccess) subkeys.push_back(KeyToJson(sub));
  }
  // The ordered JSON type keeps this member order in the output; the plain one would sort the
  // names.
  return {{"key", WideToUtf8(key.Path())}, {"values", values}, {"subkeys", subkeys}};
}

}  // namespace

std::optional<KeyName> ParseKeyName(std::u16string_view text, std::string* error) {
  // Tested before the split: a leading backslash would put the cut at 0 and leave an empty root,
  // reported as an invalid key name instead.
  if (text.starts_with(u"\\\\")) {
    *error = "ERROR: Remote registries are not supported; name a key of this machine.";
    return std::nullopt;
  }
  // For HKLM\SOFTWARE\x the cut is 4, the root HKLM and the sub-key SOFTWARE\x. Without a
  // backslash the cut is npos, so substr takes the whole text as the root.
  const size_t cut = text.find(u'\\');
  const std::u16string root = platform::ToAsciiUpper(text.substr(0, cut));
  KeyName key;
  if (root == u"HKLM" || root == u"HKEY_LOCAL_MACHINE") {
    key.hive = platform::RegHive::kLocalMachine;
  } else if (root == u"HKCU" || root == u"HKEY_CURRENT_USER") {
    key.hive = platform::RegHive::kCurrentUser;
  } else if (root == u"HKCR" || root == u"HKEY_CLASSES_ROOT") {
    key.hive = platform::RegHive::kClassesRoot;
  } else {
    *error = fmt::format("ERROR: Invalid key name '{}': it starts with HKLM, HKCU or HKCR.", WideToUtf8(text));
    return std::nullopt;
  }
  // A trailing backslash, as in HKLM\, leaves an empty sub-key, the same as the bare root.
  if (cut != std::u16string_view::npos) key.sub_key = text.substr(cut + 1);
  return key;
}

int Query(const Options& options, std::ostream& out, std::ostream& err) {
  RegistryKey key;
  // Success is code 0, so the branch is taken on failure alone and e carries the reason. The other
  // commands use the same form.
  if (uint32_t e = RegistryKey::Hive(options.key.hive).OpenSubKey(options.key.sub_key, kReadAccess, &key))
    return Fail(err, e);
  if (!options.value) {
    PrintKey(out, key, options.recurse);
    return 0;
  }
  if (options.recurse) {
    const int found = SearchValue(out, key, *options.value);
    out << "\nEnd of search: " << found << " match(es) found.\n";
    // A search without matches still succeeds, unlike the direct lookup below, where a missing
    // value goes to Fail.
    return 0;
  }
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  if (uint32_t e = key.QueryValue(*options.value, &type, &bytes)) return Fail(err, e);
  out << "\n" << WideToUtf8(key.Path()) << "\n";
  PrintValue(out, *options.value, type, bytes);
  out << "\n";
  return 0;
}

// With none of /v, /ve, /t and /d this just creates the key. One of them is enough to set a value:
// "/d x" alone writes x as REG_SZ to the default value.
int Add(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  // Everything is checked before the registry is touched.
  const bool sets_value = options.value || options.type || options.data;
  uint32_t type = platform::kRegSz;
  if (options.type) {
    const std::optional<uint32_t> parsed = ParseTypeName(*options.type);
    if (!parsed) {
      err << fmt::format("ERROR: Invalid type '{}': one of REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, "
                         "REG_DWORD, REG_QWORD.\n", *options.type);
      return 1;
    }
    type = *parsed;
  }
  // The default separator is the two characters backslash and zero, and is exempt from the rule.
  // Others must be one UTF-16 unit, so a character that needs a surrogate pair is refused.
  if (options.separator != u"\\0" && (type != platform::kRegMultiSz || options.separator.size() != 1)) {
    err << "ERROR: /s takes one character, and only with REG_MULTI_SZ.\n";
    return 1;
  }
  std::string error;
  // Parsed ahead of CreateSubKey, so bad data leaves no new key behind. /t REG_DWORD without /d
  // fails here too, since empty text is not a number.
  const std::optional<std::vector<uint8_t>> bytes =
      ParseData(type, options.data.value_or(u""), options.separator, &error);
  if (!bytes) {
    err << error << "\n";
    return 1;
  }

  RegistryKey key;
  if (uint32_t e = RegistryKey::Hive(options.key.hive)
                       .CreateSubKey(options.key.sub_key, platform::kKeyAllAccess, &key))
    return Fail(err, e);
  if (sets_value) {
    const std::u16string name = options.value.value_or(u"");
    uint32_t old_type = 0;
    uint32_t size = 0;
    // The null data pointer asks for existence without fetching bytes. A key just created holds no
    // value, so the question comes up only for a key that was there before.
    if (!options.force && key.QueryValue(name, &old_type, nullptr, &size) == platform::kErrorSuccess &&
        !Confirm(in, out, fmt::format("Value {} exists, overwrite(Yes/No)", ValueLabel(name)))) {
      err << "The operation was cancelled by the user.\n";
      return 1;
    }
    if (uint32_t e = key.SetValue(name, type, *bytes)) return Fail(err, e);
  }
  out << kDone << "\n";
  return 0;
}

int Delete(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  // Kept for the whole call, because the tree is deleted from the hive and not through the key's
  // own handle.
  const RegistryKey hive = RegistryKey::Hive(options.key.hive);
  RegistryKey key;
  if (uint32_t e = hive.OpenSubKey(options.key.sub_key, platform::kKeyAllAccess, &key)) return Fail(err, e);
  const std::string path = WideToUtf8(key.Path());

  if (options.value || options.all_values) {
    if (options.value) {
      uint32_t type = 0, size = 0;
      // A missing value is reported before the question, so the user is not asked to confirm a
      // deletion that cannot happen.
      if (uint32_t e = key.QueryValue(*options.value, &type, nullptr, &size)) return Fail(err, e);
    }
    const std::string what = options.value ? fmt::format("Delete the registry value {} (Yes/No)", ValueLabel(*options.value))
                                           : fmt::format("Delete all values under the registry key {} (Yes/No)", path);
    if (!options.force && !Confirm(in, out, what)) {
      err << "The operation was cancelled by the user.\n";
      return 1;
    }
    if (options.value) {
      // Reached after the question, or straight away with /f.
      if (uint32_t e = key.DeleteValue(*options.value)) return Fail(err, e);
    } else {
      std::u16string name;
      // Index 0 is read again each time because the remaining values move down after a deletion; a
      // rising index would skip b among a, b and c. A failed deletion must leave the loop, or the
      // same name would come back endlessly.
      while (key.EnumValue(0, &name) == platform::kErrorSuccess)
        if (uint32_t e = key.DeleteValue(name)) return Fail(err, e);
    }
    out << kDone << "\n";
    return 0;
  }

  // Refuses to delete a whole hive, even with /f. It stands below the value branch, so values
  // directly under a root can still be deleted.
  if (key.Path() == platform::RegHiveName(options.key.hive)) return Fail(err, platform::kErrorAccessDenied);
  if (!options.force && !Confirm(in, out, fmt::format("Permanently delete the registry key {} (Yes/No)", path))) {
    err << "The operation was cancelled by the user.\n";
    return 1;
  }
  // Lets go of the handle on the key before the hive deletes it and what lies below.
  key.Close();
  if (uint32_t e = hive.DeleteTree(options.key.sub_key)) return Fail(err, e);
  out << kDone << "\n";
  return 0;
}

int Export(const Options& options, std::ostream& out, std::ostream& err) {
  RegistryKey key;
  if (uint32_t e = RegistryKey::Hive(options.key.hive).OpenSubKey(options.key.sub_key, kReadAccess, &key))
    return Fail(err, e);
  // The tree is built in memory first, so a key that fails to open leaves the output empty.
  out << KeyToJson(key).dump(2) << "\n";
  return 0;
}

}  // namespace velmora_reg
