// The reporting client's public face, a class of static operations: configured once at start-up,
// asked for the machine's device identifier anywhere.
#pragma once

#include <string>

#include "src/report/pharil_config.h"

class PharilClient {
 public:
  // Copies the configuration (with the debug app key in debug mode; otherwise the client's log
  // goes off for good) and starts the transport.
  static void InitSDK(const PharilConfig& config);
  // The configuration copy: defaults (an empty app key) until InitSDK.
  static const PharilConfig& config();
  // The machine's device identifier (32 lower-case hex digits), built once per process.
  static const std::string& PharilDeviceId();
};
