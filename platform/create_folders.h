// Creating a folder with the missing ones above it, without being led elsewhere by a symbolic
// link planted on the way.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Creates the Windows folder and every missing folder above it; 0 when it is there as a real
// folder, else the Win32 error. On the machine's own drives each folder on the way is entered
// without following links: a link there gives ERROR_ACCESS_DENIED, a file ERROR_DIRECTORY. On Z:,
// the host's own file system, the host's links are followed.
uint32_t CreateFolders(std::u16string_view path);

}  // namespace platform
