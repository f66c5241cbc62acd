// CreateDirectoryW: one folder level of a Windows path, with Windows' error numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// 0 when made; ERROR_ALREADY_EXISTS (183) when something of that name is there (a folder or
// not), ERROR_PATH_NOT_FOUND (3) when the folder above is missing, else the mapped error of the
// host (ERROR_ACCESS_DENIED, 5, for one).
uint32_t CreateDirectory(std::u16string_view path);

}  // namespace platform
