// The two installer windows: the normal one and the smaller SDK-mode one.
#pragma once

#include "src/wrapper/logging_front_end.h"

class InstallWindow : public LoggingFrontEnd {
 public:
  InstallWindow() : LoggingFrontEnd("install window") {}
};

class SdkWindow : public LoggingFrontEnd {
 public:
  SdkWindow() : LoggingFrontEnd("sdk window") {}
};
