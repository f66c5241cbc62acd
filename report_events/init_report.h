// Sets reporting up once per process: the report configuration, the stable and volatile
// parameters and the start of the reporting client.
#pragma once

void InitReport();
