// VtState in the registry.
#include "report_events/vt_state.h"

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"

// Writes the state as an unsigned 64-bit registry value: -1 is stored as 0xFFFFFFFFFFFFFFFF, 1 as
// 1.
bool WriteVtState(int32_t state) {
  return RegWriteQword(RegRoot::kLocalMachine, PathManager::Instance().GetRegistryKey(ProductKind::Other), u"VtState",
                       static_cast<uint64_t>(int64_t{state}));
}
