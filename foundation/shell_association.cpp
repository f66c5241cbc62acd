// Looking up and expanding the shell's "open" verb in the registry.
#include "foundation/shell_association.h"

#include "foundation/registry_helpers.h"
#include "platform/command_line_split.h"

namespace {

// Finds the command template registered for a URL or document and expands it into an argument
// list. FindOpenCommand looks under the scheme for a URL and under the file type or extension for
// a document; its result is meant as the input of ExpandOpenCommand. Nothing is cached, so each
// lookup sees the registry as it is then.
constexpr std::u16string_view kOpenCommand = u"\\shell\\open\\command";

bool IsSchemeChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
         c == u'-' || c == u'.';
}

std::optional<std::u16string> ReadCommand(std::u16string_view key) {
  std::u16string path(key);
  path += kOpenCommand;
  // The empty name reads the key's default value, where the shell keeps the command; a missing
  // command and an empty one both end as nullopt.
  std::u16string command = RegReadString(RegRoot::kClassesRoot, path, u"", u"");
  if (command.empty()) return std::nullopt;
  return command;
}

// The extension of the document's file name (".txt"), empty when it has none.
std::u16string_view Extension(std::u16string_view document) {
  // The folder part goes first, so the dot in "C:\a.b\file" is not taken for an extension;
  // "x.tar.gz" gives ".gz".
  const size_t sep = document.find_last_of(u"\\/");
  const std::u16string_view name = sep == std::u16string_view::npos ? document : document.substr(sep + 1);
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
}

// "%1" and "%L" become the item, in one pass: an item that itself holds "%1" is not expanded again.
std::u16string Substitute(std::u16string_view arg, std::u16string_view item) {
  std::u16string out;
  for (size_t k = 0; k < arg.size(); ++k) {
    // Other percent signs are copied as they are, including one at the very end of the argument.
    if (arg[k] == u'%' && k + 1 < arg.size() && (arg[k + 1] == u'1' || arg[k + 1] == u'L' || arg[k + 1] == u'l')) {
      out += item;
      ++k;
    } else {
      out.push_back(arg[k]);
    }
  }
  return out;
}

}  // namespace

bool IsShellUrl(std::u16string_view text) {
  const size_t colon = text.find(u':');
  // A colon at index 1 is a drive letter, as in "C:\x", so a scheme needs at least two characters
  // before it.
  if (colon == std::u16string_view::npos || colon < 2) return false;
  const char16_t first = text[0];
  if (!((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z'))) return false;
  for (size_t i = 1; i < colon; ++i)
    if (!IsSchemeChar(text[i])) return false;
  return true;
}

std::optional<std::u16string> FindOpenCommand(std::u16string_view url_or_document) {
  if (IsShellUrl(url_or_document)) return ReadCommand(url_or_document.substr(0, url_or_document.find(u':')));
  const std::u16string_view ext = Extension(url_or_document);
  if (ext.empty()) return std::nullopt;
  // The extension key's default value names the file type, whose own key holds the command. If
  // that type has none, the extension's key is tried last.
  const std::u16string file_type = RegReadString(RegRoot::kClassesRoot, ext, u"", u"");
  if (!file_type.empty()) {
    if (auto command = ReadCommand(file_type)) return command;
  }
  return ReadCommand(ext);
}

std::optional<std::vector<std::u16string>> ExpandOpenCommand(std::u16string_view command, std::u16string_view item,
                                                             std::u16string_view parameters) {
  // The split comes before the substitution, so spaces or quotes in the item cannot break it into
  // several arguments.
  std::vector<std::u16string> argv = platform::SplitCommandLine(command);
  if (argv.empty() || argv.front().empty()) return std::nullopt;
  std::vector<std::u16string> out{argv.front()};
  for (size_t i = 1; i < argv.size(); ++i) {
    // Only an argument that is exactly "%*" expands, into zero or more separate arguments; inside
    // a longer argument it stays as text.
    if (argv[i] == u"%*") {
      for (std::u16string& p : platform::SplitCommandLineArguments(parameters)) out.push_back(std::move(p));
      continue;
    }
    out.push_back(Substitute(argv[i], item));
  }
  return out;
}
