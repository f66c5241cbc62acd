// The silent front end (install mode 2): no window; runs the engine and waits for its end.
#pragma once

#include "src/wrapper/logging_front_end.h"

class InstallSilent : public LoggingFrontEnd {
 public:
  InstallSilent() : LoggingFrontEnd("silent front end") {}
};
