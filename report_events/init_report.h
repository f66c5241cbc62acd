// Sets reporting up once per process: the reporting client's configuration, the stable and
// volatile report parameters, the start of the client and the warm-up of the slow facts.
#pragma once

#include "src/report/pharil_config.h"

void InitReport();

namespace param {
// The product's app key (deployment setting "app_key"), debug mode from the product key's
// "DEV_enable_pharil_debug" (on only when it reads 1), and the event store in the data folder "db".
void InitPharilConfig(PharilConfig& config);
}  // namespace param
