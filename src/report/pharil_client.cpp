// Logging body until the reporting client is part of the program: no device identifier yet.
#include "src/report/pharil_client.h"

#include "foundation/logger.h"

const std::string& PharilClient::PharilDeviceId() {
  static const std::string id;
  VLOG("device id asked (no reporting client in this build)");
  return id;
}
