// Exports through the dynamic loader.
#include "platform/proc_address.h"

#include <dlfcn.h>

namespace platform {

void* GetProcAddress(void* module, const char* name) { return module && name ? ::dlsym(module, name) : nullptr; }

}  // namespace platform
