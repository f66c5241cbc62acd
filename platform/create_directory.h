// CreateDirectory lives in platform/file_system.h, the one file module in Windows terms; this name
// stays for the reporting client's sources until they include that header themselves.
#pragma once

#include "platform/file_system.h"
