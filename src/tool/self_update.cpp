// Logging bodies until the self-update is part of the program: it never finds an update.
#include "src/tool/self_update.h"

#include "foundation/logger.h"

bool IsNeedSelfUpdate() {
  VLOG("self-update check skipped (no self-update in this build)");
  return false;
}

bool Update() { return false; }

bool StartUpdatedInstaller() { return false; }
