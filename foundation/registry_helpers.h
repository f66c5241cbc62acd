// The program's one road to the registry: read or write one REG_SZ or REG_QWORD value, in the
// 64-bit view. Reads never fail (they give the caller's default); writes create the key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

using RegRoot = platform::RegHive;

// The REG_SZ or REG_EXPAND_SZ value (as stored, nothing expanded) up to its first NUL; the
// default when the key or value is missing, of another type, or not a NUL-terminated text.
std::u16string RegReadString(RegRoot root, std::u16string_view sub_key, std::u16string_view name,
                             std::u16string_view default_value);
// The REG_QWORD value (a shorter one zero-extended); the default otherwise.
uint64_t RegReadQword(RegRoot root, std::u16string_view sub_key, std::u16string_view name,
                      uint64_t default_value);

// Sets a REG_SZ value, the terminating NUL included. An empty name and an empty text only make
// sure that the key exists; a text view without data is refused.
bool RegWriteString(RegRoot root, std::u16string_view sub_key, std::u16string_view name, std::u16string_view text);
bool RegWriteQword(RegRoot root, std::u16string_view sub_key, std::u16string_view name, uint64_t value);

// Whether HKEY_LOCAL_MACHINE holds a REG_QWORD of that name.
bool HklmQwordExists(std::u16string_view sub_key, std::u16string_view name);

// Deletes the key with everything below it, in one step; true when the key no longer exists.
// A root is never deleted (false).
bool DeleteRegistryTree(RegRoot root, std::u16string_view sub_key);
