// The reporting client's static interface, as far as start-up uses it.
#pragma once

#include <string>

class PharilClient {
 public:
  // The machine's device identifier (32 lower-case hex digits), built once per process.
  static const std::string& PharilDeviceId();
};
