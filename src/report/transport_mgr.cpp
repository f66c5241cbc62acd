// Logging body until the reporting client's transport is part of the program.
#include "src/report/transport_mgr.h"

#include "foundation/logger.h"

TransportMgr& TransportMgr::GetInstance() {
  static TransportMgr* mgr = new TransportMgr();
  return *mgr;
}

void TransportMgr::Stop() { VLOG("report transport stopped (no reporting client in this build)"); }
