// Last-run times under the product key's "Duration" sub-key.
#include "foundation/registry_timestamp.h"

#include <chrono>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"

// Records the current time in one of two places, chosen once by the constructor: a non-empty name
// fills key_path_ and makes Save write to the registry, while an empty one leaves key_path_ empty
// and makes Save update time_ms_.
RegistryTimestamp::RegistryTimestamp(std::u16string_view name) : name_(name) {
  if (!name_.empty()) key_path_ = PathManager::Instance().GetRegistryKey(ProductKind::Other) + u"\\Duration";
}

bool RegistryTimestamp::Save() {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (key_path_.empty()) {
    time_ms_ = now;
    return true;
  }
  return RegWriteQword(RegRoot::kCurrentUser, key_path_, name_, static_cast<uint64_t>(now));
}
