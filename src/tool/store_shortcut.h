// The shortcuts that start the store client through the product's launcher, and the record of
// the desktop shortcut's name ("LastLnk").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/shortcut.h"

// Where a shortcut is made: CreateDesktopShortcut or CreateStartMenuShortcut (or a stand-in).
using CreateShortcutFn = std::function<bool(ShellLinkInfo& info, bool only_replace)>;

// From codes of the launcher's command line.
constexpr int32_t kFromDesktopShortcut = 2;
constexpr int32_t kFromStartMenuShortcut = 4;

// Builds the launcher shortcut for the from code and hands it to create; the desktop shortcut's
// name is recorded in "LastLnk". The result is create's.
bool CreateStoreShortcut(const CreateShortcutFn& create, int32_t from_code);

// The desktop shortcut's name without extension, by the installed client type.
std::u16string GetStoreLinkName();

// "LastLnk" under the product's Env\Values key (HKEY_CURRENT_USER); a failed write is ignored.
void SaveLastLnk(std::u16string_view name);
