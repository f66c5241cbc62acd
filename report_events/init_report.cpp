// Logging body until the reporting client and its parameters are part of the program.
#include "report_events/init_report.h"

#include "foundation/logger.h"

void InitReport() { VLOG("reporting set up (no reporting client in this build)"); }
