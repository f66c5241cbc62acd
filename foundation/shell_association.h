// What the shell runs to open a URL or a document: the "open" command its scheme or file type
// has under HKEY_CLASSES_ROOT, turned into a program and its arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether the text is a URL for the shell ("velmora://x", "https://..."): a scheme of two or more
// letters, digits, "+", "-" or "." starting with a letter, then ":". "C:\x" is a path.
bool IsShellUrl(std::u16string_view text);

// The command template that opens the URL (HKEY_CLASSES_ROOT\<scheme>\shell\open\command) or the
// document (by its extension's file type, or the extension's own key), empty when none is
// registered.
std::optional<std::u16string> FindOpenCommand(std::u16string_view url_or_document);

// The template split by the Windows rules into a program and its arguments, with "%1" and "%L"
// in any argument replaced by the item and "%*" by the extra parameters. The item stays one
// argument whatever it holds: nothing here goes through a shell. Empty when the template names no
// program.
std::optional<std::vector<std::u16string>> ExpandOpenCommand(std::u16string_view command, std::u16string_view item,
                                                             std::u16string_view parameters);
