// Registry markers under the product key's "Mark" sub-key.
#include "foundation/registry_mark.h"

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"

// Keeps a yes/no marker as a number: Set writes 1 and IsSet reads with a default of 0, so a
// missing key, a missing value and one of another type all count as not set.
RegistryMark::RegistryMark(std::u16string_view name)
    : name_(name), key_path_(PathManager::Instance().GetRegistryKey(ProductKind::Other) + u"\\Mark") {}

bool RegistryMark::IsSet() const { return RegReadQword(RegRoot::kCurrentUser, key_path_, name_, 0) != 0; }

bool RegistryMark::Set() const { return RegWriteQword(RegRoot::kCurrentUser, key_path_, name_, 1); }
