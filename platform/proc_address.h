// GetProcAddress: an exported function of a library that LoadLibrary loaded.
#pragma once

namespace platform {

// Null when the module is null or has no export of that name.
void* GetProcAddress(void* module, const char* name);

}  // namespace platform
